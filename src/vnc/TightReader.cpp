/*
 * Decodes a Tight rectangle as a state machine driven by consumeBytes, where each state sets the
 * next unit's length and the state that reads it. The control byte resets the chosen zlib streams
 * and picks fill, JPEG or basic compression. Basic compression may add a filter byte, and the
 * palette filter adds a palette. expectData then reads the data as it is below kMinCompressed
 * bytes, or else through a compact length and InflateChunks into the chosen stream.
 * getRectFromBuffer applies the filter and writes the pixels, and both paths must reach
 * m_zipExpectedLength bytes.
 */
#include "vnc/TightReader.h"

#include <algorithm>
#include <cstring>

#include "core/bytes/FrameBuffer.h"
#include "vnc/ZlibTexts.h"

namespace pellam {

namespace {

constexpr const char* kTightError = "Tight Decoding error";
constexpr const char* kIndexOutside = "Palette index out of range";
constexpr std::size_t kMinCompressed = 12;
constexpr uint32_t kJpegFill = 255;

}  // namespace

RectReader* TightReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    RectReader::initReader(header);
    // Taken from the session's pixel format at the start of each rectangle.
    m_packing = PixelPacking::forTight(frameBuffer().sim().format);
    m_bpp = m_packing.packedSize();
    m_stateAfterZipSize = 0;
    setExpectedLength(1);
    setState(StateControl);
    // The first stream that fails to set up stops the loop and reports an error, and the reader
    // still returns itself.
    for (InflateStream& stream : m_stream)
        if (!stream.init()) {
            streamError(kZlibSetupError);
            break;
        }
    return this;
}

bool TightReader::consumeBytes(const uint8_t* bytes, int length) {
    const std::span<const uint8_t> unit(bytes, static_cast<std::size_t>(length));
    switch (state()) {
        case StateControl:
            readControl(bytes[0]);
            break;
        case StateFill:
            fillRect(fburh().r, pixelValue(bytes));
            finishRectangle();
            break;
        case StateLengthByte:
            readLengthByte(bytes[0]);
            break;
        case StateJpeg:
            fillRect(fburh().r, kJpegFill);
            finishRectangle();
            break;
        case StatePlainData:
            getRectFromBuffer(unit);
            break;
        case StateZipData:
            inflatePiece(unit);
            break;
        case StateFilter:
            readFilter(bytes[0]);
            break;
        case StatePaletteSize:
            // The byte holds the size minus one, so 0 means 1 colour and 255 means 256. Exactly
            // two colours switch the data to one bit per pixel.
            m_paletteSize = bytes[0] + 1;
            m_isPaletteBinary = m_paletteSize == 2;
            // The palette is that many TPIXELs, so 16 colours of 3 bytes make a 48-byte unit.
            setExpectedLength(m_paletteSize * m_bpp);
            setState(StatePalette);
            break;
        case StatePalette:
            readPalette(bytes);
            break;
        default:
            streamError(kTightError);
            break;
    }
    return true;
}

void TightReader::readControl(uint8_t control) {
    // Bits 0 to 3 each ask for the stream of that number to be reset before this rectangle's data.
    for (int i = 0; i < 4; ++i)
        if (control & (1 << i) && !m_stream[static_cast<std::size_t>(i)].reset()) {
            streamError(kCompressionError);
            return;
        }
    // The top four bits choose the method: 8 is a solid fill, 9 is JPEG, and 0 to 7 is basic
    // compression. For basic compression, bit 6 (0x40) adds a filter byte, and the type's low two
    // bits (bits 4 and 5 of the byte) pick the stream.
    const int type = control >> 4;
    if (type == 8) {
        setExpectedLength(m_bpp);
        setState(StateFill);
        return;
    }
    if (type == 9) {
        // The JPEG length comes as a compact length, and its bytes are then read as one unit and
        // ignored.
        startCompactLength(StateJpeg);
        return;
    }
    if (type > 9) {  // no other compression method exists
        streamError(kTightError);
        return;
    }
    m_currentStream = static_cast<uint8_t>(type & 3);
    m_filterType = FilterCopy;
    m_isPaletteBinary = false;
    if (control & 0x40) {
        setExpectedLength(1);
        setState(StateFilter);
        return;
    }
    // Without a filter byte the copy filter applies, with one TPIXEL per pixel.
    expectData(pixelCount() * static_cast<std::size_t>(m_bpp));
}

void TightReader::readFilter(uint8_t filter) {
    m_filterType = filter;
    switch (filter) {
        case FilterCopy:
            expectData(pixelCount() * static_cast<std::size_t>(m_bpp));
            return;
        case FilterPalette:
            setExpectedLength(1);
            setState(StatePaletteSize);
            return;
        case FilterGradient:
            // Prediction works on colour components, which a colour-map pixel does not have.
            if (!frameBuffer().sim().format.trueColour) {
                streamError(kTightError);
                return;
            }
            expectData(pixelCount() * static_cast<std::size_t>(m_bpp));
            return;
        default:
            streamError(kTightError);
            return;
    }
}

void TightReader::readPalette(const uint8_t* bytes) {
    for (int i = 0; i < m_paletteSize; ++i) {
        uint8_t server[4] = {};
        // Palette entries are kept as server pixels, so the palette path writes server-sized
        // pixels.
        m_packing.unpack(bytes + i * m_bpp, server);
        std::memcpy(&m_palette[static_cast<std::size_t>(i)], server, 4);
    }
    const _rfbRectangle& r = fburh().r;
    // Two colours use one bit per pixel with rows padded to whole bytes; otherwise each pixel is
    // one index byte. For example, a 10 x 3 rectangle needs 2 * 3 = 6 bytes or 30 bytes.
    expectData(m_isPaletteBinary ? (std::size_t{r.w} + 7) / 8 * r.h : pixelCount());
}

void TightReader::expectData(std::size_t size) {
    m_zipExpectedLength = size;
    // Below 12 bytes the data comes as one plain unit with no compact length and no stream. For
    // example, 8 pixels of 1-byte TPIXELs make 8 bytes, read plain.
    if (size < kMinCompressed) {
        setState(StatePlainData);
        setUnitLength(size);
        return;
    }
    startCompactLength(StateZipData);
}

void TightReader::startCompactLength(int stateAfter) {
    // Records which state takes over once the length is complete: StateJpeg or StateZipData.
    m_stateAfterZipSize = stateAfter;
    m_zipSize = 0;
    m_sizeIteration = 0;
    setExpectedLength(1);
    setState(StateLengthByte);
}

// One to three bytes, seven bits each from the first two while their top bit says more follow, all
// eight of the third.
void TightReader::readLengthByte(uint8_t byte) {
    bool complete;
    if (m_sizeIteration == 2) {
        // The third byte's full eight bits go above the first 14 bits, so the largest length is
        // 2^22 - 1.
        m_zipSize |= uint32_t{byte} << 14;
        complete = true;
    } else {
        // For example, the bytes 0x90 0x01 work like this: the first adds 0x10 and asks for more,
        // and the second adds 1 << 7 and ends, giving 144.
        m_zipSize |= uint32_t{byte & 0x7Fu} << (7 * m_sizeIteration);
        ++m_sizeIteration;
        complete = !(byte & 0x80);
    }
    if (!complete)
        return;
    setState(m_stateAfterZipSize);
    if (m_stateAfterZipSize != StateZipData) {
        // JPEG data is read as one unit of the whole length.
        setUnitLength(m_zipSize);
        return;
    }
    // The compressed bytes are read in pieces of whatever length InflateChunks asks for, through
    // the stream chosen by the control byte.
    m_pieces.start(m_stream[m_currentStream], m_zipSize, m_zipExpectedLength, m_zipExpectedLength);
    setExpectedLength(static_cast<int>(m_pieces.nextLength()));
}

void TightReader::inflatePiece(std::span<const uint8_t> piece) {
    // A piece that zlib refuses fails the rectangle. Otherwise pieces are read until no further
    // length remains, and then the inflated bytes are decoded.
    if (!m_pieces.take(piece)) {
        streamError(kCompressionError);
        return;
    }
    if (m_pieces.nextLength() > 0)
        setExpectedLength(static_cast<int>(m_pieces.nextLength()));
    else
        getRectFromBuffer(m_pieces.inflated());
}

// A TPIXEL is first unpacked into server layout and then read as a server pixel.
uint32_t TightReader::pixelValue(const uint8_t* tpixel) const {
    uint8_t server[4] = {};
    m_packing.unpack(tpixel, server);
    return readPixel(server, m_packing.serverSize());
}

uint8_t* TightReader::pixelRows() {
    // The buffer only grows, so it keeps the largest size needed so far from one rectangle to the
    // next.
    const std::size_t size = pixelCount() * static_cast<std::size_t>(m_packing.serverSize());
    if (m_pixels.size() < size)
        m_pixels.resize(size);
    return m_pixels.data();
}

void TightReader::getRectFromBuffer(std::span<const uint8_t> data) {
    // Plain and inflated data must both hold at least the expected size; any extra bytes are
    // ignored.
    if (data.size() < m_zipExpectedLength) {
        streamError(kShortData);
        return;
    }
    const _rfbRectangle& r = fburh().r;
    const std::size_t serverSize = static_cast<std::size_t>(m_packing.serverSize());
    // The palette and gradient filters build server pixels in m_pixels. Copy data is written
    // directly when the packing is whole, and otherwise unpacked into m_pixels first.
    if (m_filterType == FilterPalette) {
        if (!writePalette(data))
            return;
    } else if (m_filterType == FilterGradient) {
        writeGradient(data);
    } else if (m_packing.isWhole()) {
        RectReader::getRectFromBuffer(data, r);
    } else {
        uint8_t* out = pixelRows();
        const std::size_t count = pixelCount();
        m_packing.unpackRow(data.data(), out, count);
        RectReader::getRectFromBuffer({out, count * serverSize}, r);
    }
    // Not reached when the palette index check fails, because that path returns first.
    finishRectangle();
}

bool TightReader::writePalette(std::span<const uint8_t> data) {
    // The pixel type follows the server pixel size; any size other than 1 or 2 is handled as 4
    // bytes.
    switch (m_packing.serverSize()) {
        case 1:
            return writePaletteAs<uint8_t>(data);
        case 2:
            return writePaletteAs<uint16_t>(data);
        default:
            return writePaletteAs<uint32_t>(data);
    }
}

template <typename Pixel>
bool TightReader::writePaletteAs(std::span<const uint8_t> data) {
    const _rfbRectangle& r = fburh().r;
    // Copies the low bytes of each entry into the pixel type. Entries past m_paletteSize stay
    // unset, and the index check below keeps them from being used.
    Pixel palette[256];
    for (int i = 0; i < m_paletteSize; ++i)
        std::memcpy(&palette[i], &m_palette[static_cast<std::size_t>(i)], sizeof(Pixel));
    uint8_t* out = pixelRows();
    const uint8_t* in = data.data();
    for (int y = 0; y < r.h; ++y) {
        if (m_isPaletteBinary) {
            for (int x = 0; x < r.w; x += 8) {
                // Bits run high to low, so each byte's top bit is the leftmost pixel. For example,
                // a row of width 10 uses all of its first byte and the top two bits of its second.
                unsigned bits = in[x / 8];
                for (int b = 0; b < std::min(8, r.w - x); ++b, bits <<= 1, out += sizeof(Pixel))
                    std::memcpy(out, &palette[bits >> 7 & 1], sizeof(Pixel));
            }
            in += (std::size_t{r.w} + 7) / 8;
            continue;
        }
        // With one index byte per pixel, the whole row's largest index is checked before any of
        // the row is written.
        if (*std::max_element(in, in + r.w) >= m_paletteSize) {
            streamError(kIndexOutside);
            return false;
        }
        for (int x = 0; x < r.w; ++x, out += sizeof(Pixel))
            std::memcpy(out, &palette[in[x]], sizeof(Pixel));
        in += r.w;
    }
    RectReader::getRectFromBuffer({m_pixels.data(), pixelCount() * sizeof(Pixel)}, r);
    return true;
}

// Each colour component is predicted from the pixels to the left, above and above-left (0 outside
// the rectangle), limited to the component's range; the data holds the difference.
void TightReader::writeGradient(std::span<const uint8_t> data) {
    const _rfbRectangle& r = fburh().r;
    const _rfbPixelFormat& f = frameBuffer().sim().format;
    const bool rgb = m_packing.isRgb();
    const int serverSize = m_packing.serverSize();
    // RGB TPIXELs carry full bytes, so their predictions clamp to 255; other pixels clamp to the
    // format's own maximum.
    const int maxes[3] = {rgb ? 255 : f.redMax, rgb ? 255 : f.greenMax, rgb ? 255 : f.blueMax};
    const int shifts[3] = {f.redShift, f.greenShift, f.blueShift};
    const std::size_t rowLength = std::size_t{r.w} * 3;
    // These hold two rows of rebuilt components. Swapping after each row makes the finished row
    // the one above the next, and the first row sees only zeros above.
    std::vector<int> above(rowLength, 0), current(rowLength, 0);
    uint8_t* out = pixelRows();
    const uint8_t* in = data.data();
    for (int y = 0; y < r.h; ++y) {
        for (int x = 0; x < r.w; ++x, in += m_bpp, out += serverSize) {
            // For pixels that are not RGB TPIXELs, the whole value is read in the format's byte
            // order, and each component is cut out by its shift and mask.
            const uint32_t value = rgb ? 0 : PixelPacking::valueOf(in, serverSize, f.bigEndian);
            uint32_t pixel = 0;
            uint8_t rgbBytes[3];
            for (int c = 0; c < 3; ++c) {
                const std::size_t at = std::size_t{static_cast<unsigned>(x)} * 3 + c;
                const int left = x > 0 ? current[at - 3] : 0;
                const int aboveLeft = x > 0 ? above[at - 3] : 0;
                // For example, left 200, above 100 and above-left 50 predict 250. Left 250, above
                // 250 and above-left 0 give 500, which clamps to 255.
                const int prediction = std::clamp(left + above[at] - aboveLeft, 0, maxes[c]);
                int component = 0;
                if (rgb)
                    component = in[c];
                else if (shifts[c] < 32)
                    component =
                        static_cast<int>(value >> shifts[c] & static_cast<uint32_t>(maxes[c]));
                // The sum is masked to the component's range, so with a maximum of 255 a
                // difference of 10 on a prediction of 250 gives 260 & 255 = 4.
                current[at] = (component + prediction) & maxes[c];
                if (rgb)
                    rgbBytes[c] = static_cast<uint8_t>(current[at]);
                else if (shifts[c] < 32)
                    pixel |= static_cast<uint32_t>(current[at]) << shifts[c];
            }
            // RGB results go through the packing into server layout; all other pixels are stored
            // in the format's byte order.
            if (rgb)
                m_packing.unpack(rgbBytes, out);
            else
                PixelPacking::store(pixel, out, serverSize, f.bigEndian);
        }
        std::swap(above, current);
    }
    RectReader::getRectFromBuffer(
        {m_pixels.data(), pixelCount() * static_cast<std::size_t>(serverSize)}, r);
}

}  // namespace pellam
