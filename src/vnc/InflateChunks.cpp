/*
 * Feeds the compressed bytes of one rectangle to an InflateStream one piece at a time. The output
 * goes either into a caller's place, cut to the limit, or into an owned buffer that grows, and the
 * reader can drop the output it has used from the front.
 */
#include "vnc/InflateChunks.h"

#include <algorithm>
#include <cstring>

namespace pellam {

void InflateChunks::start(InflateStream& stream, std::size_t compressed, std::size_t expected,
                          std::size_t limit, std::span<uint8_t> place) {
    m_stream = &stream;
    m_produced = 0;
    m_left = compressed;
    m_limit = limit;
    m_place = place.first(std::min(place.size(), limit));
    if (m_place.empty())
        m_output.grow(std::min(expected, limit), 0);
}

bool InflateChunks::take(std::span<const uint8_t> piece) {
    // Clamped so that m_left never wraps; a piece longer than what remains brings it to zero.
    m_left -= std::min(piece.size(), m_left);
    const auto produced = m_place.empty()
                              ? m_stream->inflateInto(piece, m_output, m_produced, m_limit)
                              : m_stream->inflateInto(piece, m_place, m_produced);
    if (!produced)
        return false;
    m_produced = *produced;
    return true;
}

void InflateChunks::discard(std::size_t n) {
    if (n == 0)
        return;
    // Shifts the bytes that are kept to the front. The limit or the place shrinks by n so that
    // dropped bytes still count.
    uint8_t* const front = m_place.empty() ? m_output.data() : m_place.data();
    std::memmove(front, front + n, m_produced - n);
    m_produced -= n;
    if (m_place.empty())
        m_limit -= n;
    else
        m_place = m_place.first(m_place.size() - n);
}

}  // namespace pellam
