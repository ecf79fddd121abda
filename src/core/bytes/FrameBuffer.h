// The client-side pixel store of a session, made from the desktop name and the server-init
// record when the protocol handshake completes. Pixels are rows of width x clientBytesPerPixel
// bytes with no padding; 32-bit pixels are little-endian words with blue in the lowest byte, 16-bit
// pixels little-endian words with 5-bit red, green and blue at bits 10, 5 and 0, or, when the
// server's format gives green 6 bits (an RDP server at 16 bits per pixel), red, green and blue at
// bits 11, 5 and 0 (pixelLayout()).
//
// Sharing between threads: the protocol decoders write pixels on the connect thread and the
// screen draws them on the main thread. Both sides take lockPixels() for a short, bounded span:
// a writer while it decodes the units of one rectangle that one read brought (at most one
// rectangle) or while one read stores raw rows straight into the pixels, the screen while it reads
// one tile. So a tile never sees half a unit, nothing is
// copied per paint, and the screen waits at most one read's decoding. Neither side waits for the other thread while holding
// the lock.
// Size, format and name never change after construction. The first pixel starts on a cache line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/bytes/CacheLineAllocator.h"
#include "core/bytes/RfbTypes.h"

namespace pellam {

class FrameBuffer {
public:
    // The largest pixel store made: 8192 x 8192 pixels of 4 bytes.
    static constexpr uint64_t kMaxBytes = 256ull * 1024 * 1024;

    // A record whose pixel store would pass kMaxBytes, or whose width or height is 0, gives an
    // invalid frame buffer: isValid() is false and it has no pixels (width and height 0).
    FrameBuffer(std::string name, const _rfbServerInitMsg& sim);
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    bool isValid() const { return !m_buffer.empty(); }
    const std::string& name() const { return m_name; }
    const _rfbServerInitMsg& sim() const { return m_sim; }
    int width() const { return m_sim.framebufferWidth; }
    int height() const { return m_sim.framebufferHeight; }

    int serverBytesPerPixel() const { return (m_sim.format.bitsPerPixel + 7) / 8; }
    int clientBytesPerPixel() const;
    int clientBitsPerPixel() const { return clientBytesPerPixel() * 8; }
    int clientBitsPerComponent() const { return m_clientBitsPerComponent; }
    enum class PixelLayout { Bgrx32, Rgb555, Rgb565 };
    PixelLayout pixelLayout() const;
    std::size_t bytesPerRow() const {
        return static_cast<std::size_t>(width()) * static_cast<std::size_t>(clientBytesPerPixel());
    }

    std::span<uint8_t> buffer() { return m_buffer; }
    std::span<const uint8_t> buffer() const { return m_buffer; }
    [[nodiscard]] std::unique_lock<std::mutex> lockPixels() const {
        return std::unique_lock<std::mutex>(m_pixelMutex);
    }

    // Palette entries 0x00RRGGBB for a colour-map server; zero (black) until the server sets them.
    std::span<uint32_t, 256> colorMapTable() { return m_colorMapTable; }
    std::span<const uint32_t, 256> colorMapTable() const { return m_colorMapTable; }
    // 16-bit client pixels for every byte an 8-bit true-colour server can send. Indexes that
    // the colour maxima do not produce stay 0 (black).
    std::span<const uint16_t, 256> lowColorMapTable() const { return m_lowColorMapTable; }

private:
    void initLowColorMap();

    std::string m_name;
    _rfbServerInitMsg m_sim;
    int m_clientBitsPerComponent = 0;
    std::vector<uint8_t, CacheLineAllocator<uint8_t>> m_buffer;
    std::array<uint32_t, 256> m_colorMapTable{};
    std::array<uint16_t, 256> m_lowColorMapTable{};
    mutable std::mutex m_pixelMutex;
};

}  // namespace pellam
