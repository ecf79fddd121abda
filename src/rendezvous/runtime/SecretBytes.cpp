/*
 * Holds the secret in a heap buffer one byte longer than the text, with a trailing NUL, and wipes
 * it with OPENSSL_cleanse whenever it is cleared, replaced or destroyed.
 */
#include "rendezvous/runtime/SecretBytes.h"

#include <cstring>
#include <utility>

#include <openssl/crypto.h>

namespace pellam::rendezvous {

SecretBytes::SecretBytes(std::string_view text) : m_bytes(new char[text.size() + 1]), m_size(text.size())
{
    std::memcpy(m_bytes.get(), text.data(), text.size());
    m_bytes[m_size] = '\0';
}

SecretBytes::SecretBytes(const SecretBytes& other) : SecretBytes(other.view()) {}

SecretBytes& SecretBytes::operator=(const SecretBytes& other)
{
    // The copy is built in a temporary and moved in, so the old buffer is wiped by the move
    // assignment.
    if (this != &other)
        *this = SecretBytes(other.view());
    return *this;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_size(std::exchange(other.m_size, 0))
{
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        // The current buffer is wiped before the move, so the old secret is never freed unwiped.
        clear();
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecretBytes::~SecretBytes()
{
    clear();
}

void SecretBytes::clear()
{
    if (m_bytes)
        OPENSSL_cleanse(m_bytes.get(), m_size);
    m_bytes.reset();
    m_size = 0;
}

}  // namespace pellam::rendezvous
