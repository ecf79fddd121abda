// libvncserver running inside the test process on a free loopback port: a 32-bit frame buffer
// with a fixed picture that the test can read back exactly and change between updates.
#pragma once

#include <cstdint>
#include <vector>

struct _rfbScreenInfo;

namespace pellam::test {

class LibVncServerPeer {
public:
    LibVncServerPeer() = default;
    ~LibVncServerPeer();
    LibVncServerPeer(const LibVncServerPeer&) = delete;
    LibVncServerPeer& operator=(const LibVncServerPeer&) = delete;

    // Starts serving a width x height picture of solid areas, small details and noise.
    bool start(int width, int height);
    void stop();
    int port() const { return m_port; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The server's pixels: 4 bytes each, red, green, blue, unused.
    const uint8_t* pixels() const { return m_pixels.data(); }
    // Moves a block of the picture by (dx, dy) as a copy the server sends as CopyRect.
    void copyArea(int x1, int y1, int x2, int y2, int dx, int dy);

private:
    _rfbScreenInfo* m_screen = nullptr;
    std::vector<uint8_t> m_pixels;
    int m_port = 0;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace pellam::test
