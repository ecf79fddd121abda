// One zlib inflate stream that runs on from one rectangle to the next, as the zlib-based encodings
// require: a server compresses all rectangles of one encoding as one continuous deflate stream, so
// every compressed byte it sends must pass through the stream, whatever the rectangle needs. Such a
// stream never ends, so its check value would never be compared: it is not computed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <zlib.h>

namespace pellam {

// The output buffer of a reader's inflate calls: 128 KiB at first, grown by doubling, never shrunk,
// so a session of same-sized rectangles allocates once. Its bytes are not cleared.
class InflateBuffer {
public:
    static constexpr std::size_t kInitialCapacity = 0x20000;

    uint8_t* data() { return m_bytes.get(); }
    std::size_t capacity() const { return m_capacity; }
    // Makes room for at least `size` bytes, keeping the first `keep` bytes.
    void grow(std::size_t size, std::size_t keep);

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    std::size_t m_capacity = 0;
};

class InflateStream {
public:
    InflateStream() = default;
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // Sets the stream up once; answers whether it is ready (a failed set-up is tried again).
    bool init();
    bool isReady() const { return m_ready; }
    // Starts the stream afresh (a new dictionary), as the server asks.
    bool reset();

    // Inflates all of `input` with a synchronous flush into `output` after the `produced` bytes
    // already there, growing it as needed. Answers the bytes in `output` now, or nothing when zlib
    // reports an error or they would pass `limit`.
    std::optional<std::size_t> inflateInto(std::span<const uint8_t> input, InflateBuffer& output,
                                           std::size_t produced, std::size_t limit);
    // The same into `output`, which does not grow: nothing when the bytes would pass its end.
    std::optional<std::size_t> inflateInto(std::span<const uint8_t> input,
                                           std::span<uint8_t> output, std::size_t produced);

private:
    z_stream m_stream{};
    bool m_ready = false;
};

}  // namespace pellam
