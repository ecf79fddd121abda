// A secret (a password) held in one buffer that is wiped however it goes away. Copies are separate
// wiped buffers; nothing converts it to a plain string by itself.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace pellam::rendezvous {

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::string_view text);
    SecretBytes(const SecretBytes& other);
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    // The secret's bytes, valid while this object lives unchanged.
    std::string_view view() const { return {m_bytes.get(), m_size}; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear();

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
};

}  // namespace pellam::rendezvous
