#include "screen/PixelScaler.h"

#include <algorithm>
#include <cmath>

namespace pellam {

namespace {

// Weights are fixed point: the taps of one shown pixel add up to kOne. Summed down, a channel is
// at most 255 * kOne, within 32 bits; summed across again it needs 64.
constexpr int kOneShift = 14;
constexpr uint32_t kOne = 1u << kOneShift;

uint8_t widen5(unsigned v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

uint8_t widen6(unsigned v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// sum[i] += from[i] * weight, the loop that filtering spends its time in. The two never overlap
// (saying so spares a run-time check), and the work goes in chunks of a fixed 16: GCC's -O2
// vectoriser makes vector code of those, where it leaves a loop of unknown length scalar.
void addWeighted(const uint8_t* __restrict from, uint32_t weight, uint32_t* __restrict sum,
                 std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (std::size_t j = 0; j < 16; ++j) sum[i + j] += from[i + j] * weight;
    for (; i < n; ++i) sum[i] += from[i] * weight;
}

}  // namespace

PixelScaler::Source PixelScaler::sourceOf(const FrameBuffer& frameBuffer) {
    return {frameBuffer.buffer(), frameBuffer.width(), frameBuffer.height(),
            frameBuffer.bytesPerRow(), frameBuffer.pixelLayout()};
}

void PixelScaler::Taps::build(int from, int length, double zoom, int sourceLength) {
    first.resize(static_cast<std::size_t>(length));
    count.resize(static_cast<std::size_t>(length));
    offset.resize(static_cast<std::size_t>(length));
    weights.clear();
    const double end = sourceLength;
    for (int k = 0; k < length; ++k) {
        double a = (from + k) / zoom;
        double b = std::min((from + k + 1) / zoom, end);
        if (a >= end - 1e-9) {  // beyond the edge: the last pixel again
            a = end - 1;
            b = end;
        }
        const int lo = std::max(0, static_cast<int>(std::floor(a)));
        const int hi = std::min(sourceLength - 1, std::max(lo, static_cast<int>(std::ceil(b)) - 1));
        const std::size_t at = weights.size();
        uint32_t sum = 0;
        std::size_t largest = at;
        for (int i = lo; i <= hi; ++i) {
            const double share =
                (std::min(b, i + 1.0) - std::max(a, static_cast<double>(i))) / (b - a);
            const auto w = static_cast<uint16_t>(std::lround(std::max(0.0, share) * kOne));
            weights.push_back(w);
            sum += w;
            if (w > weights[largest])
                largest = weights.size() - 1;
        }
        // Rounding may leave the sum a little off: the largest share takes the difference, so a
        // flat colour stays exactly that colour.
        weights[largest] = static_cast<uint16_t>(weights[largest] + kOne - sum);
        first[static_cast<std::size_t>(k)] = lo;
        count[static_cast<std::size_t>(k)] = hi - lo + 1;
        offset[static_cast<std::size_t>(k)] = static_cast<int>(at);
    }
}

// Four bytes a pixel, blue, green, red and an unused one, for columns [from, from + length).
const uint8_t* PixelScaler::sourceRow(const Source& source, int row, int from, int length) {
    const uint8_t* line = source.bytes.data() + static_cast<std::size_t>(row) * source.bytesPerRow;
    if (source.layout == FrameBuffer::PixelLayout::Bgrx32)
        return line + static_cast<std::size_t>(from) * 4;
    m_converted.resize(static_cast<std::size_t>(length) * 4);
    const uint8_t* in = line + static_cast<std::size_t>(from) * 2;
    const bool wideGreen = source.layout == FrameBuffer::PixelLayout::Rgb565;
    for (int i = 0; i < length; ++i) {
        const unsigned v = in[2 * i] | (in[2 * i + 1] << 8);
        uint8_t* out = &m_converted[static_cast<std::size_t>(i) * 4];
        out[0] = widen5(v & 31);
        out[1] = wideGreen ? widen6((v >> 5) & 63) : widen5((v >> 5) & 31);
        out[2] = widen5(wideGreen ? v >> 11 : (v >> 10) & 31);
    }
    return m_converted.data();
}

void PixelScaler::shrink(const Source& source, double zoom, const Part& part, uint32_t* out,
                         std::size_t stride) {
    if (part.width <= 0 || part.height <= 0 || source.width <= 0 || source.height <= 0 || zoom <= 0)
        return;
    m_columns.build(part.x, part.width, zoom, source.width);
    m_rows.build(part.y, part.height, zoom, source.height);
    const int left = m_columns.first.front();
    const int right = m_columns.first.back() + m_columns.count.back();
    const auto bytes = static_cast<std::size_t>(right - left) * 4;
    m_down.resize(bytes);
    for (std::size_t k = 0; k < static_cast<std::size_t>(part.height); ++k) {
        // Down first, over whole frame-buffer rows (a plain run of bytes, which the compiler
        // turns into vector code), then across the one summed row.
        std::fill(m_down.begin(), m_down.end(), 0u);
        const uint16_t* w = &m_rows.weights[static_cast<std::size_t>(m_rows.offset[k])];
        for (int t = 0; t < m_rows.count[k]; ++t) {
            addWeighted(sourceRow(source, m_rows.first[k] + t, left, right - left), w[t],
                        m_down.data(), bytes);
        }
        uint32_t* line = out + k * stride;
        for (std::size_t c = 0; c < static_cast<std::size_t>(part.width); ++c) {
            const uint32_t* p = &m_down[static_cast<std::size_t>(m_columns.first[c] - left) * 4];
            const uint16_t* across =
                &m_columns.weights[static_cast<std::size_t>(m_columns.offset[c])];
            uint64_t blue = 0, green = 0, red = 0;
            for (int t = 0; t < m_columns.count[c]; ++t, p += 4) {
                blue += uint64_t{p[0]} * across[t];
                green += uint64_t{p[1]} * across[t];
                red += uint64_t{p[2]} * across[t];
            }
            constexpr int shift = 2 * kOneShift;
            constexpr uint64_t half = uint64_t{1} << (shift - 1);
            line[c] = 0xff000000u | static_cast<uint32_t>(((red + half) >> shift) << 16) |
                      static_cast<uint32_t>(((green + half) >> shift) << 8) |
                      static_cast<uint32_t>((blue + half) >> shift);
        }
    }
}

}  // namespace pellam
