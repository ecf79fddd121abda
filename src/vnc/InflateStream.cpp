#include "vnc/InflateStream.h"

#include <algorithm>
#include <cstring>

namespace pellam {

InflateStream::~InflateStream() {
    if (m_ready)
        inflateEnd(&m_stream);
}

bool InflateStream::init() {
    if (m_ready)
        return true;
    m_stream = z_stream{};
    m_ready = inflateInit(&m_stream) == Z_OK;
    // The check value (an Adler-32 of every byte produced) is compared only at the end of a
    // stream; computing it costs a fifth of the inflating.
    if (m_ready)
        inflateValidate(&m_stream, 0);
    return m_ready;
}

bool InflateStream::reset() {
    return m_ready && inflateReset(&m_stream) == Z_OK;
}

std::optional<std::size_t> InflateStream::inflateInto(std::span<const uint8_t> input,
                                                      InflateBuffer& output, std::size_t produced,
                                                      std::size_t limit) {
    if (!m_ready || produced > limit)
        return std::nullopt;
    // zlib counts in 32 bits; a consumer's unit is far below that.
    m_stream.next_in = const_cast<Bytef*>(input.data());
    m_stream.avail_in = static_cast<uInt>(input.size());
    for (;;) {
        if (produced == output.capacity()) {
            // One byte past the limit tells "exactly the limit" from "more than the limit".
            if (produced > limit)
                return std::nullopt;
            output.grow(
                std::min(std::max(produced * 2, InflateBuffer::kInitialCapacity), limit + 1),
                produced);
        }
        const std::size_t room = output.capacity() - produced;
        m_stream.next_out = output.data() + produced;
        m_stream.avail_out = static_cast<uInt>(room);
        const int rc = ::inflate(&m_stream, Z_SYNC_FLUSH);
        produced += room - m_stream.avail_out;
        if (produced > limit)
            return std::nullopt;
        if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END)
            return std::nullopt;
        if (m_stream.avail_out > 0) {
            // Room was left, so zlib has given all it can from this input. Input that an ended
            // stream could not take means the server and we are no longer in step.
            if (m_stream.avail_in > 0)
                return std::nullopt;
            return produced;
        }
    }
}

std::optional<std::size_t> InflateStream::inflateInto(std::span<const uint8_t> input,
                                                      std::span<uint8_t> output,
                                                      std::size_t produced) {
    if (!m_ready || produced > output.size())
        return std::nullopt;
    m_stream.next_in = const_cast<Bytef*>(input.data());
    m_stream.avail_in = static_cast<uInt>(input.size());
    m_stream.next_out = output.data() + produced;
    m_stream.avail_out = static_cast<uInt>(output.size() - produced);
    int rc = ::inflate(&m_stream, Z_SYNC_FLUSH);
    produced = output.size() - m_stream.avail_out;
    if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END)
        return std::nullopt;
    if (m_stream.avail_out == 0) {
        // Full: a byte more would pass the end, so one byte of room tells whether one comes.
        uint8_t probe;
        m_stream.next_out = &probe;
        m_stream.avail_out = 1;
        rc = ::inflate(&m_stream, Z_SYNC_FLUSH);
        if (m_stream.avail_out == 0 || (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END))
            return std::nullopt;
    }
    // Input that an ended stream could not take means the server and we are out of step.
    if (m_stream.avail_in > 0)
        return std::nullopt;
    return produced;
}

void InflateBuffer::grow(std::size_t size, std::size_t keep) {
    if (size <= m_capacity)
        return;
    std::size_t capacity = m_capacity == 0 ? kInitialCapacity : m_capacity;
    while (capacity < size) capacity *= 2;
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (keep > 0)
        std::memcpy(bytes.get(), m_bytes.get(), keep);
    m_bytes = std::move(bytes);
    m_capacity = capacity;
}

}  // namespace pellam
