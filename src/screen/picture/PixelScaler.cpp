#include "screen/picture/PixelScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "screen/picture/ColumnMix.h"

namespace pellam {

namespace {

// Weights are fixed point: the taps of one shown pixel add up to kOne. Summed down, a channel is
// at most 255 * kOne, within 32 bits; summed across again it needs 64.
constexpr int kOneShift = 14;
constexpr uint32_t kOne = 1u << kOneShift;

constexpr uint32_t kOpaque = 0xff000000u;

// A pixel's four bytes as one little-endian word, 0xXXRRGGBB (one load: no alignment or
// aliasing is assumed of the bytes).
uint32_t wordAt(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// 16-bit pixels (5-5-5, or 5-6-5) widened to 0xffRRGGBB words, each field's top bits repeated
// below it so that full scale stays full scale. In chunks of a fixed 16, as in addWeighted below,
// so that GCC makes vector code of it.
template <bool kSixBitGreen>
void widenRow(const uint8_t* __restrict in, uint32_t* __restrict out, std::size_t n) {
    const auto widen = [](uint32_t v) {
        const uint32_t blue = v & 31;
        const uint32_t green = kSixBitGreen ? (v >> 5) & 63 : (v >> 5) & 31;
        const uint32_t red = kSixBitGreen ? v >> 11 : (v >> 10) & 31;
        const uint32_t green8 =
            kSixBitGreen ? (green << 2) | (green >> 4) : (green << 3) | (green >> 2);
        return kOpaque | ((red << 3 | red >> 2) << 16) | (green8 << 8) | (blue << 3 | blue >> 2);
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (std::size_t j = 0; j < 16; ++j)
            out[i + j] = widen(in[2 * (i + j)] | uint32_t{in[2 * (i + j) + 1]} << 8);
    for (; i < n; ++i) out[i] = widen(in[2 * i] | uint32_t{in[2 * i + 1]} << 8);
}

// 32-bit pixels with their unused byte made opaque.
void opaqueRow(const uint8_t* __restrict in, uint32_t* __restrict out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (std::size_t j = 0; j < 16; ++j) out[i + j] = wordAt(in + 4 * (i + j)) | kOpaque;
    for (; i < n; ++i) out[i] = wordAt(in + 4 * i) | kOpaque;
}

// The columns' mix (ColumnMix.h) with one weight for every byte: a shown row between two rows
// interpolated across.
void mixRows(const uint8_t* __restrict top, const uint8_t* __restrict bottom, uint32_t w,
             uint8_t* __restrict out, std::size_t n) {
    const auto v = static_cast<uint16_t>(256 - w);
    const auto u = static_cast<uint16_t>(w);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (std::size_t j = 0; j < 16; ++j)
            out[i + j] = static_cast<uint8_t>(
                static_cast<uint16_t>(top[i + j] * v + bottom[i + j] * u) >> 8);
    for (; i < n; ++i)
        out[i] = static_cast<uint8_t>(static_cast<uint16_t>(top[i] * v + bottom[i] * u) >> 8);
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

// std::floor for values within int's range, without the library call that vector code makes of it.
int floorOf(double v) {
    const int truncated = static_cast<int>(v);
    return truncated > v ? truncated - 1 : truncated;
}

}  // namespace

PixelScaler::Source PixelScaler::sourceOf(const FrameBuffer& frameBuffer) {
    return {frameBuffer.buffer(), frameBuffer.width(), frameBuffer.height(),
            frameBuffer.bytesPerRow(), frameBuffer.pixelLayout()};
}

void PixelScaler::Taps::build(int from, int length, double scale, int sourceLength) {
    first.resize(static_cast<std::size_t>(length));
    count.resize(static_cast<std::size_t>(length));
    offset.resize(static_cast<std::size_t>(length));
    weights.clear();
    const double end = sourceLength;
    for (int k = 0; k < length; ++k) {
        double a = (from + k) / scale;
        double b = std::min((from + k + 1) / scale, end);
        if (a >= end - 1e-9) {  // beyond the edge: the last pixel again
            a = end - 1;
            b = end;
        }
        const int lo = std::max(0, floorOf(a));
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

void PixelScaler::convertRow(const Source& source, int row, int from, int length, uint32_t* out) {
    const uint8_t* line = source.bytes.data() + static_cast<std::size_t>(row) * source.bytesPerRow;
    const auto n = static_cast<std::size_t>(length);
    switch (source.layout) {
        case FrameBuffer::PixelLayout::Bgrx32:
            return opaqueRow(line + static_cast<std::size_t>(from) * 4, out, n);
        case FrameBuffer::PixelLayout::Rgb555:
            return widenRow<false>(line + static_cast<std::size_t>(from) * 2, out, n);
        case FrameBuffer::PixelLayout::Rgb565:
            return widenRow<true>(line + static_cast<std::size_t>(from) * 2, out, n);
    }
}

const uint8_t* PixelScaler::sourceRow(const Source& source, int row, int from, int length) {
    if (source.layout == FrameBuffer::PixelLayout::Bgrx32)
        return source.bytes.data() + static_cast<std::size_t>(row) * source.bytesPerRow +
               static_cast<std::size_t>(from) * 4;
    m_converted.resize(static_cast<std::size_t>(length));
    convertRow(source, row, from, length, m_converted.data());
    return reinterpret_cast<const uint8_t*>(m_converted.data());
}

void PixelScaler::scale(const Source& source, double scale, Enlarge enlarge, const Part& part,
                        uint32_t* out, std::size_t stride) {
    if (part.width <= 0 || part.height <= 0 || source.width <= 0 || source.height <= 0 ||
        scale <= 0)
        return;
    if (scale < 1)
        shrink(source, scale, part, out, stride);
    else
        this->enlarge(source, scale, enlarge, part, out, stride);
}

void PixelScaler::shrink(const Source& source, double scale, const Part& part, uint32_t* out,
                         std::size_t stride) {
    m_columns.build(part.x, part.width, scale, source.width);
    m_rows.build(part.y, part.height, scale, source.height);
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

void PixelScaler::Pairs::build(int from, int length, double scale, int sourceLength,
                               Enlarge enlarge) {
    first.resize(static_cast<std::size_t>(length));
    weight.resize(static_cast<std::size_t>(length));
    for (int k = 0; k < length; ++k) {
        // The shown pixel's centre, in frame-buffer pixels.
        const double centre = (from + k + 0.5) / scale;
        int at;
        long w = 0;
        if (enlarge == Enlarge::Nearest) {
            at = floorOf(centre);
        } else {
            // Between the centres of the frame-buffer pixels on either side.
            const double u = centre - 0.5;
            at = floorOf(u);
            w = static_cast<long>((u - at) * 256);
        }
        if (at < 0 || at >= sourceLength - 1) {  // at an edge: the edge pixel alone
            at = std::clamp(at, 0, sourceLength - 1);
            w = 0;
        }
        first[static_cast<std::size_t>(k)] = at;
        weight[static_cast<std::size_t>(k)] = static_cast<uint32_t>(w);
    }
}

const uint32_t* PixelScaler::acrossRow(const Source& source, int row, std::size_t width) {
    for (int i = 0; i < 2; ++i)
        if (m_acrossRow[i] == row)
            return m_across[i].data();
    // Rows only go down within a part: the older row is the one no longer needed.
    const int slot = m_acrossRow[0] < m_acrossRow[1] ? 0 : 1;
    m_acrossRow[slot] = row;
    uint32_t* across = m_across[slot].data();
    // The part's frame-buffer columns, and one more for the load of the last pair (its right
    // pixel then weighs nothing): the last one again.
    const auto length = static_cast<std::size_t>(m_right - m_left);
    m_converted.resize(length + 1);
    convertRow(source, row, m_left, m_right - m_left, m_converted.data());
    m_converted[length] = m_converted[length - 1];
    mixColumns(m_converted.data(), m_pairColumns.first.data(), m_columnWeights.data(), across,
               width);
    return across;
}

void PixelScaler::enlarge(const Source& source, double scale, Enlarge enlarge, const Part& part,
                          uint32_t* out, std::size_t stride) {
    const auto width = static_cast<std::size_t>(part.width);
    if (scale == 1) {  // the pixels themselves
        const int from = std::min(part.x, source.width - 1);
        const int length = std::min(part.width, source.width - from);
        for (int k = 0; k < part.height; ++k) {
            uint32_t* shown = out + static_cast<std::size_t>(k) * stride;
            convertRow(source, std::min(part.y + k, source.height - 1), from, length, shown);
            std::fill(shown + length, shown + part.width, shown[length - 1]);
        }
        return;
    }
    m_pairColumns.build(part.x, part.width, scale, source.width, enlarge);
    m_pairRows.build(part.y, part.height, scale, source.height, enlarge);
    m_left = m_pairColumns.first.front();
    m_right = std::min(source.width, m_pairColumns.first.back() + 2);
    for (auto& across : m_across) across.resize(width);
    // Columns index the converted row, which starts at m_left; weights as mixColumns takes them.
    m_columnWeights.resize(width * 8);
    for (std::size_t c = 0; c < width; ++c) {
        m_pairColumns.first[c] -= m_left;
        const uint32_t w = m_pairColumns.weight[c];
        std::fill_n(&m_columnWeights[8 * c], 4, static_cast<uint16_t>(256 - w));
        std::fill_n(&m_columnWeights[8 * c + 4], 4, static_cast<uint16_t>(w));
    }
    m_acrossRow[0] = m_acrossRow[1] = -1;
    for (std::size_t k = 0; k < static_cast<std::size_t>(part.height); ++k) {
        const int row = m_pairRows.first[k];
        const uint32_t w = m_pairRows.weight[k];
        const uint32_t* top = acrossRow(source, row, width);
        uint32_t* shown = out + k * stride;
        if (w == 0) {
            std::memcpy(shown, top, width * 4);
            continue;
        }
        const uint32_t* bottom = acrossRow(source, row + 1, width);
        mixRows(reinterpret_cast<const uint8_t*>(top), reinterpret_cast<const uint8_t*>(bottom), w,
                reinterpret_cast<uint8_t*>(shown), width * 4);
    }
}

}  // namespace pellam
