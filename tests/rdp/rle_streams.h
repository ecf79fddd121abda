// Test and benchmark inputs for the RLE decoder: random but well-formed RLE streams that use every
// order code in each of its length forms, and synthetic screens (text-like and photographic) at
// 8, 15, 16 and 24 bits per pixel. Header-only; shared by the oracle tests and bench_rdp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace rle_streams {

// Appends one little-endian pixel of `bpp` bytes.
inline void putPixel(std::vector<uint8_t>& out, int bpp, uint32_t v) {
    for (int i = 0; i < bpp; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline void putU16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A well-formed stream of exactly rowWidth x height pixels. Orders are drawn at random; lengths
// use the short, extended and mega-mega forms. Colours come from a small set so that the
// foreground mixes and background copies meet equal and different neighbours.
inline std::vector<uint8_t> randomStream(std::mt19937& rng, int bpp, int rowWidth, int height) {
    std::vector<uint8_t> out;
    const uint32_t mask = bpp == 1 ? 0xFF : bpp == 2 ? 0xFFFF : 0xFFFFFF;
    auto colour = [&] {
        static const uint32_t kSet[] = {0, 0xFFFFFFFF, 0x123456, 0xABCDEF, 0x00FF00, 0x7C1F};
        return (rng() % 3 == 0 ? kSet[rng() % 6] : rng()) & mask;
    };
    auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    int64_t left = int64_t(rowWidth) * height;
    while (left > 0) {
        const int kind = int(rng() % 13);
        const int maxLen = int(std::min<int64_t>(left, rng() % 4 == 0 ? 2000 : 40));
        int len = pick(1, maxLen);
        const int form = int(rng() % 3);  // 0 short, 1 extended, 2 mega-mega
        switch (kind) {
        case 0:  // background run
        case 1:  // foreground run
        case 3:  // colour run
        case 4:  // colour image
        {
            const uint8_t code = uint8_t(kind == 0 ? 0x00 : kind == 1 ? 0x20 : kind == 3 ? 0x60 : 0x80);
            const uint8_t mega = uint8_t(0xF0 + kind);
            if (form == 0 && len <= 31) {
                out.push_back(uint8_t(code | len));
            } else if (form <= 1 && len >= 32 && len <= 287) {
                out.push_back(code);
                out.push_back(uint8_t(len - 32));
            } else {
                out.push_back(mega);
                putU16(out, len);
            }
            if (kind == 3)
                putPixel(out, bpp, colour());
            if (kind == 4)
                for (int i = 0; i < len; ++i)
                    putPixel(out, bpp, colour());
            break;
        }
        case 2:  // foreground/background image
        case 6:  // set foreground + foreground/background image
        {
            const bool setFg = kind == 6;
            if (form == 0 && len % 8 == 0 && len / 8 <= (setFg ? 15 : 31)) {
                out.push_back(uint8_t((setFg ? 0xD0 : 0x40) | (len / 8)));
            } else if (form <= 1 && len <= 256) {
                out.push_back(setFg ? 0xD0 : 0x40);
                out.push_back(uint8_t(len - 1));
            } else {
                out.push_back(setFg ? 0xF7 : 0xF2);
                putU16(out, len);
            }
            if (setFg)
                putPixel(out, bpp, colour());
            for (int i = 0; i < (len + 7) / 8; ++i)
                out.push_back(uint8_t(rng()));
            break;
        }
        case 5:  // set foreground + foreground run
            if (form == 0 && len <= 15) {
                out.push_back(uint8_t(0xC0 | len));
            } else if (form <= 1 && len >= 16 && len <= 271) {
                out.push_back(0xC0);
                out.push_back(uint8_t(len - 16));
            } else {
                out.push_back(0xF6);
                putU16(out, len);
            }
            putPixel(out, bpp, colour());
            break;
        case 7: {  // dithered run: len pairs
            if (left < 2)
                continue;
            len = std::max(1, len / 2);
            if (form == 0 && len <= 15) {
                out.push_back(uint8_t(0xE0 | len));
            } else if (form <= 1 && len >= 16 && len <= 271) {
                out.push_back(0xE0);
                out.push_back(uint8_t(len - 16));
            } else {
                out.push_back(0xF8);
                putU16(out, len);
            }
            putPixel(out, bpp, colour());
            putPixel(out, bpp, colour());
            len *= 2;
            break;
        }
        case 8:
        case 9:  // special foreground/background patterns: 8 pixels
            if (left < 8)
                continue;
            out.push_back(kind == 8 ? 0xF9 : 0xFA);
            len = 8;
            break;
        case 10:
        case 11:  // white, black
            out.push_back(kind == 10 ? 0xFD : 0xFE);
            len = 1;
            break;
        default: {  // two background runs in a row: the second starts with a foreground pixel
            if (left < 2)
                continue;
            const int first = pick(1, int(std::min<int64_t>(left - 1, 20)));
            const int second = pick(1, int(std::min<int64_t>(left - first, 20)));
            out.push_back(uint8_t(first));
            out.push_back(uint8_t(second));
            len = first + second;
            break;
        }
        }
        left -= len;
    }
    return out;
}

enum class Content { Text, Photo };

// A top-down screen of w x h pixels of `bpp` bytes (1: palette index; 2: 5-5-5 or 5-6-5 word;
// 3: blue, green, red), stored in 4-byte words for 24 bits (blue, green, red, 0) so that it can be
// handed to a 32-bit encoder; `stride` is returned in bytes.
inline std::vector<uint8_t> makeScreen(Content content, int bpp, int w, int h, int* stride,
                                       uint32_t seed = 7) {
    std::mt19937 rng(seed);
    const int px = bpp == 3 ? 4 : bpp;
    *stride = w * px;
    std::vector<uint8_t> img(size_t(*stride) * h);
    auto put = [&](int x, int y, uint32_t rgb) {  // rgb as 0xRRGGBB
        uint8_t* p = img.data() + size_t(y) * *stride + size_t(x) * px;
        const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        if (bpp == 1) {
            p[0] = uint8_t((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6));
        } else if (bpp == 2) {
            const uint16_t v = uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
        } else {
            p[0] = uint8_t(b);
            p[1] = uint8_t(g);
            p[2] = uint8_t(r);
            p[3] = 0;
        }
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t rgb;
            if (content == Content::Text) {
                // White page, a title bar, and lines of dark "glyphs": short strokes on a grid.
                const int line = y % 16, col = x % 8;
                const bool bar = y < 24;
                const bool glyphRow = line >= 3 && line <= 11 && x > 8 && (x / 48) % 7 != 6;
                const uint32_t hash = (uint32_t(x / 8) * 2654435761u) ^ (uint32_t(y / 16) * 40503u);
                const bool ink = glyphRow && ((hash >> (line + col)) & 1) && col != 7;
                rgb = bar ? 0x2050A0 : ink ? 0x101010 : 0xFFFFFF;
            } else {
                // Smooth gradients with fine noise, like a photograph.
                const uint32_t n = rng() & 0x0F;
                const uint32_t r = (x * 255 / std::max(1, w - 1) + n) & 0xFF;
                const uint32_t g = (y * 255 / std::max(1, h - 1) + (n >> 1)) & 0xFF;
                const uint32_t b = ((x + y) * 127 / std::max(1, w + h) + 64 + n) & 0xFF;
                rgb = (r << 16) | (g << 8) | b;
            }
            put(x, y, rgb);
        }
    }
    return img;
}

// A plain RLE encoder for screens of any depth (FreeRDP's encoder does not write 8-bit streams):
// background runs where a pixel repeats the one below, colour runs of three or more, colour images
// for the rest. `screen` is top-down with `stride` bytes per row and `px` bytes per pixel, of which
// the first `bpp` are the pixel.
inline std::vector<uint8_t> encodeScreen(const std::vector<uint8_t>& screen, int stride, int px,
                                         int bpp, int w, int h) {
    auto at = [&](int64_t i) {  // pixel i of the stream: bottom row first
        const int64_t row = h - 1 - i / w, col = i % w;
        uint32_t v = 0;
        std::memcpy(&v, &screen[size_t(row * stride + col * px)], size_t(bpp));
        return v;
    };
    auto header = [&](std::vector<uint8_t>& out, uint8_t code, uint8_t mega, int len) {
        if (len <= 31) {
            out.push_back(uint8_t(code | len));
        } else if (len <= 287) {
            out.push_back(code);
            out.push_back(uint8_t(len - 32));
        } else {
            out.push_back(mega);
            putU16(out, len);
        }
    };
    std::vector<uint8_t> out;
    const int64_t n = int64_t(w) * h;
    auto sameAsBelow = [&](int64_t j) { return j >= w && at(j) == at(j - w); };
    auto runFrom = [&](int64_t j) {
        int64_t k = j + 1;
        while (k < n && k - j < 65535 && at(k) == at(j))
            ++k;
        return k - j;
    };
    int64_t i = 0;
    while (i < n) {
        if (i >= w && sameAsBelow(i) && i + 1 < n && sameAsBelow(i + 1)) {
            int64_t k = i;
            while (k < n && k - i < 65535 && sameAsBelow(k))
                ++k;
            header(out, 0x00, 0xF0, int(k - i));
            i = k;
            continue;
        }
        const int64_t run = runFrom(i);
        if (run >= 3) {
            header(out, 0x60, 0xF3, int(run));
            putPixel(out, bpp, at(i));
            i += run;
            continue;
        }
        int64_t k = i + 1;
        while (k < n && k - i < 65535 && runFrom(k) < 3 && !(sameAsBelow(k) && k + 1 < n && sameAsBelow(k + 1)))
            ++k;
        header(out, 0x80, 0xF4, int(k - i));
        for (int64_t j = i; j < k; ++j)
            putPixel(out, bpp, at(j));
        i = k;
    }
    return out;
}

} // namespace rle_streams
