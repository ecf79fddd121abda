#include "rdp/RleDecode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/bytes/PixelRows.h"
#include "rdp/BitmapRows.h"
#include "rdp/UnalignedBytes.h"

namespace {

// Stretches of `bytes` bytes, an even number: long ones through the library's copy, short ones
// in 16-byte steps down to 2, where within a size class the first and the last step overlap, so
// that a short stretch takes one branch on its length, not a loop that ends at a different turn
// each time.
inline void copy_bytes(uint8_t* d, const uint8_t* s, size_t bytes) {
    if (bytes > 64) {  // long enough for the library's widest copy
        std::memcpy(d, s, bytes);
    } else if (bytes >= 16) {
        for (size_t i = 0; i + 16 < bytes; i += 16)
            std::memcpy(d + i, s + i, 16);
        std::memcpy(d + bytes - 16, s + bytes - 16, 16);
    } else if (bytes >= 8) {
        store64(d, load64(s));
        store64(d + bytes - 8, load64(s + bytes - 8));
    } else if (bytes >= 4) {
        store32(d, load32(s));
        store32(d + bytes - 4, load32(s + bytes - 4));
    } else if (bytes >= 2) {
        store16(d, load16(s));
    }
}
// The same for equal pixels: `pattern` holds pixels of 2 or 4 bytes that divide `bytes`.
inline void fill_bytes(uint8_t* d, uint64_t pattern, size_t bytes) {
    if (bytes >= 16) {
        for (size_t i = 0; i + 16 < bytes; i += 16) {
            store64(d + i, pattern);
            store64(d + i + 8, pattern);
        }
        store64(d + bytes - 16, pattern);
        store64(d + bytes - 8, pattern);
    } else if (bytes >= 8) {
        store64(d, pattern);
        store64(d + bytes - 8, pattern);
    } else if (bytes >= 4) {
        store32(d, uint32_t(pattern));
        store32(d + bytes - 4, uint32_t(pattern));
    } else if (bytes >= 2) {
        store16(d, uint16_t(pattern));
    }
}
inline uint64_t pattern32(uint32_t v) { return v * 0x0000000100000001ull; }
inline uint64_t pattern16(uint16_t v) { return v * 0x0001000100010001ull; }

// Rows asked for ahead of the one being written.
constexpr int kPrefetchRowsAhead = 4;

// Asks for the cache lines of a destination row before it is written. The rows of a rectangle
// lie a frame-buffer stride apart, each in other pages, where the processor's own stream
// prefetching does not follow.
inline void prefetch_row(const uint8_t* row, size_t bytes) {
    for (size_t off = 0; off < bytes; off += 64)
        __builtin_prefetch(row + off, 1);
    __builtin_prefetch(row + bytes - 1, 1);
}

// How source values become frame-buffer pixels, one traits type per (destination, source) pair.
// A "value" is a pixel as the source spells it (a palette index, a 16-bit word, a 24-bit colour);
// colour pixels keep the destination's spare byte, foreground and background pixels clear it.

struct Palette8To32 {  // (4, 1): the palette entry carries the index in its fourth byte
    static constexpr int kDst = 4, kSrc = 1;
    static constexpr bool kWholePixels = true;
    static constexpr int kImageStep = 4;
    using Value = uint8_t;
    const uint32_t* palette;
    // Pixels a, b, a, b... in eight bytes.
    uint64_t pattern(Value a, Value b) const { return palette[a] | uint64_t(palette[b]) << 32; }
    uint64_t pattern(Value v) const { return pattern32(palette[v]); }
    // Whole steps of four pixels: up to three past n are written and their source bytes read.
    void colour_image_spill(uint8_t* d, const uint8_t* s, int n) const {
        for (int i = 0; i < n; i += 4) {
            const uint32_t four = load32(s + i);
            store64(d + i * 4, palette[four & 0xFF] | uint64_t(palette[(four >> 8) & 0xFF]) << 32);
            store64(d + i * 4 + 8, palette[(four >> 16) & 0xFF] | uint64_t(palette[four >> 24]) << 32);
        }
    }
    static Value read(const uint8_t* s) { return s[0]; }
    static Value black() { return 0; }
    static Value white() { return 0xFF; }
    void colour(uint8_t* d, Value v) const { store32(d, palette[v]); }
    void fg(uint8_t* d, Value fg) const { store32(d, palette[fg]); }
    void fg_mix(uint8_t* d, const uint8_t* prev, Value fg) const {
        store32(d, palette[uint8_t((load32(prev) >> 24) ^ fg)]);
    }
    void bg(uint8_t* d) const { store32(d, palette[0]); }
    void bg_fill(uint8_t* d, int n) const { fill_bytes(d, pattern(0), size_t(n) * 4); }
    void fg_fill(uint8_t* d, Value fg, int n) const { fill_bytes(d, pattern(fg), size_t(n) * 4); }
    static void bg_copy(uint8_t* d, const uint8_t* prev, int n) { copy_bytes(d, prev, size_t(n) * 4); }
    void colour_run(uint8_t* d, Value v, int n) const { fill_bytes(d, pattern(v), size_t(n) * 4); }
    void colour_image(uint8_t* d, const uint8_t* s, int n) const {
        bitmap_row_palette_portable(d, s, n, palette);
    }
};

struct Same16 {  // (2, 2): 15- and 16-bit words stored as they come
    static constexpr int kDst = 2, kSrc = 2;
    static constexpr bool kWholePixels = true;
    static constexpr int kImageStep = 16;
    using Value = uint16_t;
    static uint64_t pattern(Value a, Value b) { return (a | uint32_t(b) << 16) * 0x0000000100000001ull; }
    static uint64_t pattern(Value v) { return pattern16(v); }
    // Whole steps of sixteen pixels: up to fifteen past n are written and their source bytes read.
    static void colour_image_spill(uint8_t* d, const uint8_t* s, int n) {
        for (int i = 0; i < n; i += 16)
            std::memcpy(d + i * 2, s + i * 2, 32);
    }
    static Value read(const uint8_t* s) { return load16(s); }
    static Value black() { return 0; }
    static Value white() { return 0xFFFF; }
    static void colour(uint8_t* d, Value v) { store16(d, v); }
    static void fg(uint8_t* d, Value fg) { store16(d, fg); }
    static void fg_mix(uint8_t* d, const uint8_t* prev, Value fg) { store16(d, load16(prev) ^ fg); }
    static void bg(uint8_t* d) { store16(d, 0); }
    static void bg_fill(uint8_t* d, int n) { fill_bytes(d, 0, size_t(n) * 2); }
    static void fg_fill(uint8_t* d, Value fg, int n) { fill_bytes(d, pattern(fg), size_t(n) * 2); }
    static void bg_copy(uint8_t* d, const uint8_t* prev, int n) { copy_bytes(d, prev, size_t(n) * 2); }
    static void colour_run(uint8_t* d, Value v, int n) { fill_bytes(d, pattern(v), size_t(n) * 2); }
    static void colour_image(uint8_t* d, const uint8_t* s, int n) { copy_bytes(d, s, size_t(n) * 2); }
};

struct Bgr24To32 {  // (4, 3): blue, green, red into the first three bytes
    static constexpr int kDst = 4, kSrc = 3;
    static constexpr bool kWholePixels = false;  // colour pixels keep the destination's fourth byte
    using Value = uint32_t;
    static Value read(const uint8_t* s) { return s[0] | (s[1] << 8) | (uint32_t(s[2]) << 16); }
    static Value black() { return 0; }
    static Value white() { return 0xFFFFFF; }
    static void colour(uint8_t* d, Value v) { store32(d, (load32(d) & 0xFF000000u) | v); }
    static void fg(uint8_t* d, Value fg) { store32(d, fg); }
    static void fg_mix(uint8_t* d, const uint8_t* prev, Value fg) {
        store32(d, (load32(prev) ^ fg) & 0xFFFFFFu);
    }
    static void bg(uint8_t* d) { store32(d, 0); }
    static void bg_fill(uint8_t* d, int n) { fill_bytes(d, 0, size_t(n) * 4); }
    static void fg_fill(uint8_t* d, Value fg, int n) { fill_bytes(d, pattern32(fg), size_t(n) * 4); }
    static void bg_copy(uint8_t* d, const uint8_t* prev, int n) {
        for (int i = 0; i < n; ++i)
            store32(d + i * 4, load32(prev + i * 4) & 0xFFFFFFu);
    }
    static void colour_run(uint8_t* d, Value v, int n) {
        const uint64_t pattern = v * 0x0000000100000001ull;
        int i = 0;
        for (; i + 2 <= n; i += 2)
            store64(d + i * 4, (load64(d + i * 4) & 0xFF000000FF000000ull) | pattern);
        if (i < n)
            colour(d + i * 4, v);
    }
    static void colour_image(uint8_t* d, const uint8_t* s, int n) { bitmap_row_bgr24(d, s, n); }
};

// Order codes of the RLE stream.
enum Order {
    kBgRun,
    kFgRun,
    kFgBgImage,
    kColourRun,
    kColourImage,
    kSetFgFgRun,
    kSetFgFgBgImage,
    kDitheredRun,
    kSpecialFgBg1,
    kSpecialFgBg2,
    kWhite,
    kBlack,
};

// Writes the decoded stream row by row from the bottom of the destination. Pixels past `width`
// in a row are decoded and dropped; a column only ever depends on the same column below, so the
// dropped ones are never needed.
template <class Px>
class RleWriter {
public:
    static constexpr int D = Px::kDst;
    static constexpr int S = Px::kSrc;
    using Value = typename Px::Value;

    RleWriter(Px px, uint8_t* bottom_row, int stride, int width, int row_width, int height)
        : m_px(px), m_row(bottom_row), m_stride(stride), m_width(width), m_row_width(row_width),
          m_height(height) {
        for (int k = 0; k <= kPrefetchRowsAhead && k < height; ++k)
            prefetch_row(m_row - ptrdiff_t(k) * m_stride, size_t(m_width) * D);
    }

    bool complete() const { return m_rows == m_height; }
    bool on_first_row() const { return m_rows == 0; }

    // Emits n pixels; seg(dst, prev, write, total) handles one row's stretch, writing `write`
    // pixels and passing over the rest of `total`. Returns true once every row is complete.
    template <class Seg>
    bool emit(int64_t n, Seg&& seg) {
        while (n > 0) {
            const int total = int(std::min<int64_t>(n, m_row_width - m_col));
            const int write = std::clamp(m_width - m_col, 0, total);
            uint8_t* d = m_row + m_col * D;
            seg(d, m_rows > 0 ? d + m_stride : nullptr, write, total);  // the row below, if any
            n -= total;
            if (advance(total))
                return true;
        }
        return false;
    }

    bool bg_run(int64_t n, bool first_line) {
        if constexpr (Px::kWholePixels) {
            if (spills(n)) {
                if (first_line)  // no row below: background is value 0, as bg_fill writes
                    return spill_fill(m_px.pattern(Px::black()), int(n));
                uint8_t* d = here();
                for (int i = 0; i < n * D; i += kStepBytes)
                    std::memcpy(d + i, d + m_stride + i, kStepBytes);
                return advance(int(n));
            }
        }
        if (fits(n)) {
            uint8_t* d = here();
            if (first_line)
                m_px.bg_fill(d, int(n));
            else
                Px::bg_copy(d, d + m_stride, int(n));
            return advance(int(n));
        }
        if (first_line)
            return emit(n, [&](uint8_t* d, const uint8_t*, int w, int) { m_px.bg_fill(d, w); });
        return emit(n, [&](uint8_t* d, const uint8_t* prev, int w, int) { Px::bg_copy(d, prev, w); });
    }

    bool fg_run(int64_t n, bool first_line, Value fg) {
        if (first_line)
            return emit(n, [&](uint8_t* d, const uint8_t*, int w, int) { m_px.fg_fill(d, fg, w); });
        return emit(n, [&](uint8_t* d, const uint8_t* prev, int w, int) {
            for (int i = 0; i < w; ++i)
                m_px.fg_mix(d + i * D, prev + i * D, fg);
        });
    }

    // n pixels from bitmask bytes, bit 0 first: set is foreground, clear background.
    bool fgbg_image(const uint8_t* mask, int64_t n, bool first_line, Value fg) {
        int64_t bit = 0;
        if (first_line)
            return emit(n, [&](uint8_t* d, const uint8_t*, int w, int total) {
                for (int i = 0; i < w; ++i, ++bit) {
                    if ((mask[bit >> 3] >> (bit & 7)) & 1)
                        m_px.fg(d + i * D, fg);
                    else
                        m_px.bg(d + i * D);
                }
                bit += total - w;
            });
        return emit(n, [&](uint8_t* d, const uint8_t* prev, int w, int total) {
            int i = 0;
            while (i < w) {
                const uint8_t byte = mask[bit >> 3];
                if ((bit & 7) == 0 && w - i >= 8 && (byte == 0 || byte == 0xFF)) {
                    // A whole byte of background (a copy of the row below) or of foreground.
                    if (byte == 0)
                        Px::bg_copy(d + i * D, prev + i * D, 8);
                    else
                        for (int k = 0; k < 8; ++k)
                            m_px.fg_mix(d + (i + k) * D, prev + (i + k) * D, fg);
                    i += 8;
                    bit += 8;
                    continue;
                }
                if ((byte >> (bit & 7)) & 1)
                    m_px.fg_mix(d + i * D, prev + i * D, fg);
                else
                    Px::bg_copy(d + i * D, prev + i * D, 1);
                ++i;
                ++bit;
            }
            bit += total - w;
        });
    }

    bool colour_run(int64_t n, Value v) {
        if constexpr (Px::kWholePixels) {
            if (spills(n))
                return spill_fill(m_px.pattern(v), int(n));
        }
        if (fits(n)) {
            m_px.colour_run(here(), v, int(n));
            return advance(int(n));
        }
        return emit(n, [&](uint8_t* d, const uint8_t*, int w, int) { m_px.colour_run(d, v, w); });
    }

    // n pixels from s, where `available` source bytes follow s.
    bool colour_image(const uint8_t* s, int64_t n, int64_t available) {
        if constexpr (Px::kWholePixels) {
            static_assert(Px::kImageStep * D <= kStepBytes);
            if (spills(n) && available >= (n + Px::kImageStep - 1) * S) {
                m_px.colour_image_spill(here(), s, int(n));
                return advance(int(n));
            }
        }
        if (fits(n)) {
            m_px.colour_image(here(), s, int(n));
            return advance(int(n));
        }
        return emit(n, [&](uint8_t* d, const uint8_t*, int w, int total) {
            m_px.colour_image(d, s, w);
            s += size_t(total) * S;
        });
    }

    bool dithered_run(int64_t pairs, Value a, Value b) {
        if constexpr (Px::kWholePixels) {
            if (spills(pairs * 2))
                return spill_fill(m_px.pattern(a, b), int(pairs * 2));
        }
        int64_t index = 0;
        return emit(pairs * 2, [&](uint8_t* d, const uint8_t*, int w, int total) {
            for (int i = 0; i < w; ++i)
                m_px.colour(d + i * D, ((index + i) & 1) ? b : a);
            index += total;
        });
    }

    bool single(Value v) {
        return emit(1, [&](uint8_t* d, const uint8_t*, int w, int) {
            if (w)
                m_px.colour(d, v);
        });
    }

private:
    // Whole-pixel depths write short stretches in steps of kStepBytes, past their end when that
    // stays inside the drawn part of the row: the orders that follow in the row overwrite those
    // pixels, and nothing reads the row being written. Fixed-size steps spare the branches on
    // each order's length that a machine cannot predict on a real screen.
    static constexpr int kStepBytes = 32;

    // n pixels (an even number when the pattern holds two colours) in whole steps.
    bool spill_fill(uint64_t pattern, int n) {
        uint8_t* d = here();
        for (int i = 0; i < n * D; i += kStepBytes)
            for (int k = 0; k < kStepBytes; k += 8)
                store64(d + i + k, pattern);
        return advance(n);
    }

    // Whether n pixels lie within the drawn part of the current row.
    bool fits(int64_t n) const { return n <= m_width - m_col; }
    // Whether n pixels and one step beyond them do.
    bool spills(int64_t n) const { return n + kStepBytes / D <= m_width - m_col; }
    uint8_t* here() const { return m_row + m_col * D; }

    // Moves on by n pixels of the current row (at most what is left of it); true once every row
    // is complete.
    bool advance(int n) {
        m_col += n;
        if (m_col < m_row_width)
            return false;
        m_col = 0;
        if (++m_rows == m_height)
            return true;
        m_row -= m_stride;
        if (m_rows + kPrefetchRowsAhead < m_height)
            prefetch_row(m_row - ptrdiff_t(kPrefetchRowsAhead) * m_stride, size_t(m_width) * D);
        return false;
    }

    Px m_px;
    uint8_t* m_row;  // the destination row being written
    int m_stride;
    int m_width;
    int m_row_width;
    int m_height;
    int m_col = 0;
    int m_rows = 0;
};

// How each header byte spells its order and length: the length itself, or a base to which the
// next byte is added, or a 16-bit length in the next two bytes.
enum LengthExtension : uint8_t { kLengthInHeader, kLengthByte, kLengthWord };
struct OrderForm {
    int8_t order;  // an Order, or -1 for codes no order has
    LengthExtension extension;
    uint16_t length;
};

// A regular or lite order's form: its length in the header's low bits, counted in bytes of
// mask (eight pixels) for the images; zero bits mean an extension byte added to `base`, or to 1
// for the images.
constexpr OrderForm short_form(int order, int bits, int base) {
    const bool image = order == kFgBgImage || order == kSetFgFgBgImage;
    if (bits == 0)
        return {int8_t(order), kLengthByte, uint16_t(image ? 1 : base)};
    return {int8_t(order), kLengthInHeader, uint16_t(image ? bits * 8 : bits)};
}

constexpr std::array<OrderForm, 256> kOrderForms = [] {
    std::array<OrderForm, 256> forms{};
    for (int header = 0; header < 256; ++header) {
        OrderForm& f = forms[size_t(header)];
        if (header < 0xA0) {  // regular orders: 3-bit code, 5-bit length
            f = short_form(header >> 5, header & 0x1F, 32);
        } else if (header < 0xC0) {
            f.order = -1;
        } else if (header < 0xF0) {  // lite orders: 4-bit code, 4-bit length
            const int order = header < 0xD0 ? kSetFgFgRun : header < 0xE0 ? kSetFgFgBgImage : kDitheredRun;
            f = short_form(order, header & 0x0F, 16);
        } else {
            constexpr int8_t kMegaMega[16] = {
                kBgRun,        kFgRun,      kFgBgImage, kColourRun, kColourImage, -1, kSetFgFgRun,
                kSetFgFgBgImage, kDitheredRun, kSpecialFgBg1, kSpecialFgBg2, -1, -1, kWhite, kBlack, -1};
            f.order = kMegaMega[header & 0x0F];
            if (header <= 0xF8)  // mega-mega forms carry a 16-bit length
                f.extension = kLengthWord;
            else
                f.length = (f.order == kWhite || f.order == kBlack) ? 1 : 8;
        }
    }
    return forms;
}();

template <class Px>
int decode(Px px, std::span<uint8_t> dst, int stride, int width, int height,
           std::span<const uint8_t> src, int row_width) {
    constexpr int S = Px::kSrc;
    using Value = typename Px::Value;
    RleWriter<Px> out(px, dst.data() + size_t(height - 1) * size_t(stride), stride, width, row_width,
                      height);
    const uint8_t* p = src.data();
    const uint8_t* const end = p + src.size();
    auto need = [&](int64_t n) { return end - p >= n; };

    Value fg = Px::white();
    bool first_line = true;
    bool insert_fg = false;
    while (p < end) {
        if (first_line && !out.on_first_row()) {
            first_line = false;
            insert_fg = false;
        }
        const OrderForm form = kOrderForms[*p++];
        if (form.order < 0)
            return -1;  // no order has this code
        const Order order = Order(form.order);
        int64_t length = form.length;
        if (form.extension == kLengthByte) {
            if (!need(1))
                return -1;
            length += *p++;
        } else if (form.extension == kLengthWord) {
            if (!need(2))
                return -1;
            length = p[0] | (p[1] << 8);
            p += 2;
        }

        if (order == kBgRun) {
            bool done;
            if (insert_fg && length > 0) {
                done = out.fg_run(1, first_line, fg) || out.bg_run(length - 1, first_line);
            } else {
                done = out.bg_run(length, first_line);
            }
            if (done)
                return 1;
            insert_fg = true;
            continue;
        }
        insert_fg = false;

        bool done = false;
        switch (order) {
        case kSetFgFgRun:
        case kSetFgFgBgImage:
            if (!need(S))
                return -1;
            fg = Px::read(p);
            p += S;
            if (order == kSetFgFgRun) {
                done = out.fg_run(length, first_line, fg);
                break;
            }
            [[fallthrough]];
        case kFgBgImage: {
            const int64_t bytes = (length + 7) / 8;
            if (!need(bytes))
                return -1;
            const uint8_t* mask = p;
            p += bytes;
            done = out.fgbg_image(mask, length, first_line, fg);
            break;
        }
        case kFgRun:
            done = out.fg_run(length, first_line, fg);
            break;
        case kColourRun:
            if (!need(S))
                return -1;
            done = out.colour_run(length, Px::read(p));
            p += S;
            break;
        case kColourImage: {
            if (!need(length * S))
                return -1;
            const uint8_t* pixels = p;
            p += length * S;
            done = out.colour_image(pixels, length, end - pixels);
            break;
        }
        case kDitheredRun: {
            if (!need(2 * S))
                return -1;
            const Value a = Px::read(p), b = Px::read(p + S);
            p += 2 * S;
            done = out.dithered_run(length, a, b);
            break;
        }
        case kSpecialFgBg1:
        case kSpecialFgBg2: {
            const uint8_t mask = order == kSpecialFgBg1 ? 0x03 : 0x05;
            done = out.fgbg_image(&mask, 8, first_line, fg);
            break;
        }
        case kWhite:
            done = out.single(Px::white());
            break;
        case kBlack:
            done = out.single(Px::black());
            break;
        case kBgRun:
            break;
        }
        if (done)
            return 1;
    }
    return out.complete() ? 1 : -1;
}

// A row of a raw bitmap, `bytes` bytes, an even number, in the frame buffer's row copy; the
// decoder's stretches, of every length, keep copy_bytes.
inline void copy_row(uint8_t* d, const uint8_t* s, size_t bytes) {
    if (bytes < 16)
        copy_bytes(d, s, bytes);
    else
        pellam::copyPixelRow(d, s, bytes);
}

// Writes rows of `width` pixels bottom-up: source row i (row_width pixels long) goes to
// destination row height - 1 - i through row(destination, source).
template <class Px, class Row>
void copy_rows(std::span<uint8_t> dst, int stride, int width, int height,
               std::span<const uint8_t> src, int row_width, Row&& row) {
    const size_t row_bytes = size_t(row_width) * Px::kSrc;
    const size_t dst_bytes = size_t(width) * Px::kDst;
    // Rows copied as they are go at the pace of the memory traffic; prefetching them measured
    // slower.
    constexpr bool kConverted = Px::kDst != Px::kSrc;
    for (int i = 0; i < height; ++i) {
        uint8_t* d = dst.data() + size_t(height - 1 - i) * size_t(stride);
        if (kConverted && i + kPrefetchRowsAhead < height)
            prefetch_row(d - size_t(kPrefetchRowsAhead) * size_t(stride), dst_bytes);
        row(d, src.data() + size_t(i) * row_bytes);
    }
}

template <class Px>
int copy(Px px, std::span<uint8_t> dst, int stride, int width, int height,
         std::span<const uint8_t> src, int row_width) {
#if defined(__x86_64__)
    if constexpr (std::is_same_v<Px, Palette8To32>) {
        // Byte permutes look up 64 indices at a time once the palette is laid out in planes,
        // which pays from a few hundred pixels.
        if (int64_t(width) * height >= 256 && bitmap_rows_have_vbmi()) {
            PalettePlanes planes;
            bitmap_palette_planes_vbmi(px.palette, &planes);
            bitmap_rows_palette_vbmi(dst.data() + size_t(height - 1) * size_t(stride), -ptrdiff_t(stride),
                                     src.data(), ptrdiff_t(row_width), width, height, planes);
            return 1;
        }
    }
#endif
    if constexpr (std::is_same_v<Px, Same16>) {
        copy_rows<Px>(dst, stride, width, height, src, row_width,
                      [&](uint8_t* d, const uint8_t* s) { copy_row(d, s, size_t(width) * 2); });
        return 1;
    }
    copy_rows<Px>(dst, stride, width, height, src, row_width,
                  [&](uint8_t* d, const uint8_t* s) { px.colour_image(d, s, width); });
    return 1;
}

// Checks shared by both entry points; true when the arguments describe a rectangle that fits.
bool fits(int dst_bpp, std::span<uint8_t> dst, int stride, int width, int height, int row_width) {
    if (width <= 0 || height < 0 || width > row_width || stride < width * dst_bpp)
        return false;
    if (height == 0)
        return true;
    const int64_t needed = int64_t(height - 1) * stride + int64_t(width) * dst_bpp;
    return needed <= int64_t(dst.size());
}

template <template <class> class Run, class... Args>
int dispatch(int dst_bpp, int src_bpp, RlePalette palette, Args&&... args) {
    if (dst_bpp == 4 && src_bpp == 1)
        return Run<Palette8To32>::go(Palette8To32{palette.data()}, args...);
    if (dst_bpp == 2 && src_bpp == 2)
        return Run<Same16>::go(Same16{}, args...);
    if (dst_bpp == 4 && src_bpp == 3)
        return Run<Bgr24To32>::go(Bgr24To32{}, args...);
    return -1;
}

template <class Px>
struct DecodeRun {
    template <class... Args>
    static int go(Px px, Args... args) { return decode(px, args...); }
};
template <class Px>
struct CopyRun {
    template <class... Args>
    static int go(Px px, Args... args) { return copy(px, args...); }
};

} // namespace

int rdpc_bio_rle_decode_in_place(int dst_bpp, int src_bpp, RlePalette palette,
                                 std::span<uint8_t> dst, int dst_row_bytes, int width, int height,
                                 std::span<const uint8_t> src, int src_row_width) {
    if (!fits(dst_bpp, dst, dst_row_bytes, width, height, src_row_width))
        return -1;
    if (height == 0)
        return 1;
    return dispatch<DecodeRun>(dst_bpp, src_bpp, palette, dst, dst_row_bytes, width, height, src,
                               src_row_width);
}

int rdpc_bio_rle_copy_bitmap_in_place(int dst_bpp, int src_bpp, RlePalette palette,
                                      std::span<uint8_t> dst, int dst_row_bytes, int width,
                                      int height, std::span<const uint8_t> src, int src_row_width) {
    if (!fits(dst_bpp, dst, dst_row_bytes, width, height, src_row_width))
        return -1;
    if (int64_t(height) * src_row_width * src_bpp > int64_t(src.size()))
        return -1;
    return dispatch<CopyRun>(dst_bpp, src_bpp, palette, dst, dst_row_bytes, width, height, src,
                             src_row_width);
}
