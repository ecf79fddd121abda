// The compressed data of one rectangle, taken in pieces as it arrives: each piece goes through the
// encoding's inflate stream at once, its output appended to what the pieces before it produced. The
// compressed bytes thus never pile up in the receive buffer waiting for the rest of the rectangle,
// and the inflating keeps pace with the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vnc/InflateStream.h"

namespace pellam {

class InflateChunks {
public:
    // Small enough to stay in the cache between the read and the inflate, large enough that the
    // up to 32 KiB zlib copies to its window after each call are a small part of what it inflates.
    static constexpr std::size_t kPieceLength = 65536;

    // Starts a rectangle of `compressed` bytes through `stream`, which should inflate to
    // `expected` bytes and may not inflate to more than `limit`. With a place (of `limit` bytes)
    // the output goes there instead of the chunks' own buffer.
    void start(InflateStream& stream, std::size_t compressed, std::size_t expected,
               std::size_t limit, std::span<uint8_t> place = {});
    // The length of the next piece to take; 0 once every piece was taken.
    std::size_t nextLength() const { return m_left < kPieceLength ? m_left : kPieceLength; }
    // Inflates the next piece; false when zlib refuses it or the output would pass the limit.
    bool take(std::span<const uint8_t> piece);
    // Drops the first `n` bytes of what was inflated; they still count against the limit.
    void discard(std::size_t n);
    // What the pieces taken so far inflated to, less what was discarded.
    std::span<const uint8_t> inflated() {
        return {m_place.empty() ? m_output.data() : m_place.data(), m_produced};
    }

private:
    InflateStream* m_stream = nullptr;
    InflateBuffer m_output;
    std::span<uint8_t> m_place;
    std::size_t m_produced = 0;
    std::size_t m_left = 0;
    std::size_t m_limit = 0;
};

}  // namespace pellam
