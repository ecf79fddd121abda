// Tight encoding: per rectangle a compression-control byte, then a solid fill, a JPEG picture
// (skipped: read to its end and painted with the pixel value 255), or pixel data through one of
// four zlib streams that run on from one rectangle to the next, with the copy, palette or gradient
// filter. Data under 12 bytes comes uncompressed. A TPIXEL (the pixel as Tight sends it) is three
// bytes of red, green and blue for 32-bit pixels of depth 24 and becomes a server pixel through the
// format's shifts; otherwise it is the server pixel itself.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "vnc/InflateChunks.h"
#include "vnc/InflateStream.h"
#include "vnc/PixelPacking.h"
#include "vnc/RectReader.h"

namespace pellam {

inline constexpr int32_t rfbEncodingTight = 7;

class TightReader : public RectReader {
public:
    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;

private:
    enum : int {
        StateControl = 0,
        StateFill = 1,
        StateLengthByte = 3,
        StateJpeg = 4,
        StatePlainData = 5,
        StateZipData = 6,
        StateFilter = 7,
        StatePaletteSize = 8,
        StatePalette = 9,
    };
    enum : uint8_t { FilterCopy = 0, FilterPalette = 1, FilterGradient = 2 };

    void readControl(uint8_t control);
    void readFilter(uint8_t filter);
    void readPalette(const uint8_t* bytes);
    // Data of `size` bytes follows: as it is under 12 bytes, else compressed after a compact
    // length.
    void expectData(std::size_t size);
    void startCompactLength(int stateAfter);
    void readLengthByte(uint8_t byte);
    void inflatePiece(std::span<const uint8_t> piece);
    // Applies the filter to the rectangle's data and writes the rectangle.
    void getRectFromBuffer(std::span<const uint8_t> data);
    bool writePalette(std::span<const uint8_t> data);
    template <typename Pixel>
    bool writePaletteAs(std::span<const uint8_t> data);
    void writeGradient(std::span<const uint8_t> data);
    uint32_t pixelValue(const uint8_t* tpixel) const;
    std::size_t pixelCount() const { return std::size_t{fburh().r.w} * fburh().r.h; }
    uint8_t* pixelRows();

    std::array<InflateStream, 4> m_stream;
    InflateChunks m_pieces;
    std::vector<uint8_t> m_pixels;  // the rectangle as server pixels, when the
                                    // data needs converting
    PixelPacking m_packing = PixelPacking::forTight({});
    uint8_t m_currentStream = 0;
    int m_bpp = 0;  // TPIXEL bytes
    int m_paletteSize = 0;
    uint8_t m_filterType = FilterCopy;
    std::array<uint32_t, 256> m_palette{};  // server pixels, their bytes in the low bytes
    bool m_isPaletteBinary = false;
    uint32_t m_zipSize = 0;
    int m_sizeIteration = 0;
    int m_stateAfterZipSize = 0;
    std::size_t m_zipExpectedLength = 0;
};

}  // namespace pellam
