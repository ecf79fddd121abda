#include "vnc/ZrleReader.h"

#include <algorithm>
#include <cstring>

#include "core/bytes/FrameBuffer.h"
#include "vnc/ZlibTexts.h"

namespace pellam {

namespace {

constexpr int kTile = 64;
constexpr const char* kUnknownSubencoding = "Unknown ZRLE subencoding";
constexpr const char* kRunOutside = "Run outside its tile";
constexpr const char* kIndexOutside = "Palette index out of range";

uint16_t tileExtent(int rectStart, int rectSize, int tileStart) {
    return static_cast<uint16_t>(std::min(rectStart + rectSize - tileStart, kTile));
}

// One row of packed palette indexes of `Bits` bits, top bits first, as pixels. With `Check` (a
// palette that does not fill its index width) it notes the largest index; otherwise every index
// names an entry.
template <int Bits, bool Check, typename Pixel>
void paletteRow(const uint8_t* in, Pixel* out, std::size_t width, const Pixel* palette,
                unsigned& largest) {
    constexpr std::size_t kPerByte = 8 / Bits;
    constexpr unsigned kMask = (1u << Bits) - 1;
    const auto put = [&](std::size_t x, unsigned byte, std::size_t k) {
        const unsigned index = byte >> (8 - Bits * (k + 1)) & kMask;
        if constexpr (Check)
            largest = std::max(largest, index);
        out[x + k] = palette[index];
    };
    std::size_t x = 0;
    for (; x + kPerByte <= width; x += kPerByte, ++in)
        for (std::size_t k = 0; k < kPerByte; ++k) put(x, *in, k);
    for (std::size_t k = 0; x + k < width; ++k) put(x, *in, k);
}

// `n` pixels of value `v` from `out`: sixteen bytes a store once a run is long enough, the last
// store overlapping the one before it.
template <typename Pixel>
void fillPixels(Pixel* out, std::size_t n, Pixel v) {
    constexpr std::size_t kPerStore = 16 / sizeof(Pixel);
    if (n < kPerStore) {
        for (std::size_t k = 0; k < n; ++k) out[k] = v;
        return;
    }
    Pixel pattern[kPerStore];
    std::fill_n(pattern, kPerStore, v);
    std::size_t k = 0;
    for (; k + kPerStore <= n; k += kPerStore) std::memcpy(out + k, pattern, 16);
    if (k < n)
        std::memcpy(out + n - kPerStore, pattern, 16);
}

template <int Bits, typename Pixel>
void paletteRows(const uint8_t* in, std::size_t rowBytes, Pixel* first, std::size_t stride,
                 std::size_t width, std::size_t height, const Pixel* palette, int paletteSize,
                 unsigned& largest) {
    const bool check = paletteSize < (1 << Bits);
    if constexpr (Bits == 1) {
        if (!check) {  // two colours: each half byte picks four pixels at once
            Pixel quads[16][4];
            for (unsigned q = 0; q < 16; ++q)
                for (unsigned k = 0; k < 4; ++k) quads[q][k] = palette[q >> (3 - k) & 1];
            const std::size_t whole = width / 8;
            for (std::size_t y = 0; y < height; ++y, in += rowBytes, first += stride) {
                for (std::size_t i = 0; i < whole; ++i) {
                    std::memcpy(first + 8 * i, quads[in[i] >> 4], sizeof quads[0]);
                    std::memcpy(first + 8 * i + 4, quads[in[i] & 15], sizeof quads[0]);
                }
                paletteRow<1, false>(in + whole, first + 8 * whole, width - 8 * whole, palette,
                                     largest);
            }
            return;
        }
    }
    for (std::size_t y = 0; y < height; ++y, in += rowBytes, first += stride) {
        if (check)
            paletteRow<Bits, true>(in, first, width, palette, largest);
        else
            paletteRow<Bits, false>(in, first, width, palette, largest);
    }
}

}  // namespace

// A bounded cursor over the inflated bytes: a read past the end yields nothing.
class ZrleReader::TileCursor {
public:
    explicit TileCursor(std::span<const uint8_t> data)
        : m_start(data.data()), m_next(data.data()), m_left(data.size()) {}

    std::size_t used() const { return static_cast<std::size_t>(m_next - m_start); }

    const uint8_t* take(std::size_t n) {
        if (n > m_left)
            return nullptr;
        const uint8_t* p = m_next;
        m_next += n;
        m_left -= n;
        return p;
    }

    // A run length: 1 plus its bytes, each 255 followed by another. Answers the error text, or none
    // with `run` set; a run longer than `left` pixels leaves its tile.
    const char* readRun(std::size_t left, std::size_t& run) {
        run = 1;
        for (;;) {
            const uint8_t* b = take(1);
            if (!b)
                return kShortData;
            run += *b;
            if (run > left)
                return kRunOutside;
            if (*b != 255)
                return nullptr;
        }
    }

private:
    const uint8_t* m_start;
    const uint8_t* m_next;
    std::size_t m_left;
};

RectReader* ZrleReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    const FrameBuffer& fb = frameBuffer();
    m_serverBPP = fb.serverBytesPerPixel();
    m_packing = PixelPacking::forZrle(fb.sim().format);
    const _rfbRectangle& r = header.r;
    m_numTiles = static_cast<uint32_t>((r.w + kTile - 1) / kTile) *
                 static_cast<uint32_t>((r.h + kTile - 1) / kTile);
    m_currentTile = {r.x, r.y, tileExtent(r.x, r.w, r.x), tileExtent(r.y, r.h, r.y)};
    m_deferredError = nullptr;
    return CompressedRectReader::initReader(header);
}

// Room for raw tiles at first: what a server sends when nothing compresses better.
std::size_t ZrleReader::expectedInflatedLength() const {
    const _rfbRectangle& r = fburh().r;
    return std::size_t{r.w} * r.h * static_cast<std::size_t>(m_packing.packedSize()) + m_numTiles;
}

// The most a well-formed rectangle can inflate to: per pixel a packed pixel and a run byte (plain
// runs of one), per tile its subencoding and the largest palette.
std::size_t ZrleReader::maxInflatedLength() const {
    const _rfbRectangle& r = fburh().r;
    return std::size_t{r.w} * r.h * (static_cast<std::size_t>(m_packing.packedSize()) + 1) +
           std::size_t{m_numTiles} * (1 + 127 * 4);
}

bool ZrleReader::decodeInflated(std::span<const uint8_t> data) {
    TileCursor in(data);
    const char* error = m_deferredError ? m_deferredError : decodeTiles(in);
    if (error) {
        streamError(error);
        return false;
    }
    return true;
}

// Whole tiles only: a tile whose bytes have not all come yet is decoded again from its start once
// they have. An error is kept for the end, so that data that fails to inflate later still counts
// first, as when the tiles are decoded only after all of it.
std::size_t ZrleReader::decodeSome(std::span<const uint8_t> data) {
    if (m_deferredError)
        return 0;
    TileCursor in(data);
    const char* error = decodeTiles(in);
    if (error != kShortData)
        m_deferredError = error;
    return in.used();
}

const char* ZrleReader::decodeTiles(TileCursor& in) {
    for (; m_numTiles > 0; nextTile()) {
        const TileCursor tileStart = in;
        const char* error;
        switch (m_serverBPP) {
            case 1:
                error = decodeTile<uint8_t>(in);
                break;
            case 2:
                error = decodeTile<uint16_t>(in);
                break;
            default:
                error = decodeTile<uint32_t>(in);
                break;
        }
        if (error) {
            in = tileStart;
            return error;
        }
    }
    return nullptr;
}

template <typename Pixel>
const char* ZrleReader::decodeTile(TileCursor& in) {
    const int packed = m_packing.packedSize();
    const auto readPixelValue = [&](Pixel& out) {
        const uint8_t* p = in.take(static_cast<std::size_t>(packed));
        if (!p)
            return false;
        if constexpr (sizeof(Pixel) == 4) {
            if (packed == 3) {
                out = m_packing.widenedValue(p);
                return true;
            }
        }
        uint8_t server[4];
        m_packing.unpack(p, server);
        std::memcpy(&out, server, sizeof(Pixel));
        return true;
    };
    const uint8_t* sub = in.take(1);
    if (!sub)
        return kShortData;
    const int subencoding = *sub;
    const _rfbRectangle& tile = m_currentTile;
    if (subencoding == 1) {  // solid
        Pixel v;
        if (!readPixelValue(v))
            return kShortData;
        fillRect(tile, v);
        return nullptr;
    }
    if ((subencoding > 16 && subencoding < 128) || subencoding == 129)
        return kUnknownSubencoding;

    // The tile's pixels go straight into the frame buffer when the server's pixels are the
    // session's; otherwise into a tile of server pixels that the pixel operations convert.
    const std::size_t width = tile.w;
    const std::size_t pixels = width * tile.h;
    uint8_t* const direct = rectPixels(tile, sizeof(Pixel));
    Pixel* const first = direct ? reinterpret_cast<Pixel*>(direct) : tilePixels<Pixel>();
    const std::size_t stride = direct ? rowStride() / sizeof(Pixel) : width;
    const auto finish = [&] {
        if (!direct)
            getRectFromBuffer({reinterpret_cast<const uint8_t*>(first), pixels * sizeof(Pixel)},
                              tile);
        return static_cast<const char*>(nullptr);
    };

    if (subencoding == 0) {  // raw
        const std::size_t rowIn = width * static_cast<std::size_t>(packed);
        const uint8_t* raw = in.take(rowIn * tile.h);
        if (!raw)
            return kShortData;
        if (!direct && m_packing.isWhole()) {
            getRectFromBuffer({raw, rowIn * tile.h}, tile);
            return nullptr;
        }
        for (std::size_t y = 0; y < tile.h; ++y, raw += rowIn) {
            uint8_t* row = reinterpret_cast<uint8_t*>(first + y * stride);
            if (m_packing.isWhole())
                copyRow(row, raw, rowIn);
            else
                m_packing.unpackRow(raw, row, width);
        }
        return finish();
    }

    Pixel palette[128];
    const int paletteSize = subencoding >= 128 ? subencoding - 128 : subencoding;
    for (int i = 0; i < paletteSize; ++i)
        if (!readPixelValue(palette[i]))
            return kShortData;

    if (subencoding <= 16) {  // packed palette, rows padded to whole bytes, top bits first
        const int bits = paletteSize <= 2 ? 1 : paletteSize <= 4 ? 2 : 4;
        const std::size_t rowBytes = (width * static_cast<std::size_t>(bits) + 7) / 8;
        const uint8_t* packedRows = in.take(rowBytes * tile.h);
        if (!packedRows)
            return kShortData;
        unsigned largest = 0;  // checked once per tile: most palettes fill their index width
        std::fill(palette + paletteSize, palette + 16, Pixel{});
        const auto rows = bits == 1   ? paletteRows<1, Pixel>
                          : bits == 2 ? paletteRows<2, Pixel>
                                      : paletteRows<4, Pixel>;
        rows(packedRows, rowBytes, first, stride, width, tile.h, palette, paletteSize, largest);
        if (largest >= static_cast<unsigned>(paletteSize))
            return kIndexOutside;
        return finish();
    }

    // Runs fill the tile row after row; a run may go on over the ends of rows.
    std::size_t left = pixels;
    std::size_t x = 0;
    std::size_t rowStart = 0;
    while (left > 0) {
        Pixel v;
        std::size_t run = 1;
        if (subencoding == 128) {  // plain runs
            if (!readPixelValue(v))
                return kShortData;
            if (const char* error = in.readRun(left, run))
                return error;
        } else {  // palette runs: an index below 128 is one pixel, else a run follows
            const uint8_t* b = in.take(1);
            if (!b)
                return kShortData;
            const int index = *b & 0x7F;
            if (index >= paletteSize)
                return kIndexOutside;
            v = palette[index];
            if (*b & 0x80)
                if (const char* error = in.readRun(left, run))
                    return error;
        }
        left -= run;
        for (;;) {
            const std::size_t n = std::min(run, width - x);
            fillPixels(first + rowStart + x, n, v);
            run -= n;
            x += n;
            if (x == width) {
                x = 0;
                rowStart += stride;
            }
            if (run == 0)
                break;
        }
    }
    return finish();
}

template <typename Pixel>
Pixel* ZrleReader::tilePixels() {
    constexpr std::size_t kPixels = std::size_t{kTile} * kTile;
    if constexpr (sizeof(Pixel) == 1) {
        m_tile8.resize(kPixels);
        return m_tile8.data();
    } else if constexpr (sizeof(Pixel) == 2) {
        m_tile16.resize(kPixels);
        return m_tile16.data();
    } else {
        m_tile32.resize(kPixels);
        return m_tile32.data();
    }
}

void ZrleReader::nextTile() {
    if (--m_numTiles == 0)
        return;
    const _rfbRectangle& r = fburh().r;
    int x = m_currentTile.x + kTile;
    int y = m_currentTile.y;
    if (x >= r.x + r.w) {
        x = r.x;
        y += kTile;
    }
    m_currentTile = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), tileExtent(r.x, r.w, x),
                     tileExtent(r.y, r.h, y)};
}

}  // namespace pellam
