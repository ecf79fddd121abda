#include "LibVncServerPeer.h"

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <rfb/rfb.h>

#include "support/TestSupport.h"

namespace pellam::test {

namespace {

void quietLog(const char*, ...) {}

// A picture that gives every encoding work: large solid areas (RRE and Hextile backgrounds),
// small solid details (subrectangles), a two-colour checker and a noisy band (raw tiles).
void paint(std::vector<uint8_t>& px, int w, int h) {
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t r, g, b;
            if (y < h / 4) {
                r = 30, g = 90, b = 160;
                if ((x / 5 + y / 3) % 11 == 0)
                    r = 250, g = 250, b = 10;
            } else if (y < h / 2) {
                const bool on = ((x / 4) + (y / 4)) % 2 == 0;
                r = on ? 200 : 20, g = on ? 40 : 20, b = on ? 40 : 90;
            } else if (y < 3 * h / 4) {
                seed = seed * 1103515245u + 12345u;
                r = static_cast<uint8_t>(seed >> 16), g = static_cast<uint8_t>(seed >> 8),
                b = static_cast<uint8_t>(x * 3 + y);
            } else {
                r = static_cast<uint8_t>(x), g = static_cast<uint8_t>(y), b = 128;
            }
            uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 0;
        }
    }
}

}  // namespace

LibVncServerPeer::~LibVncServerPeer() {
    stop();
}

bool LibVncServerPeer::start(int width, int height) {
    rfbLog = quietLog;
    rfbErr = quietLog;
    m_width = width;
    m_height = height;
    m_pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    paint(m_pixels, width, height);
    int argc = 0;
    m_screen = rfbGetScreen(&argc, nullptr, width, height, 8, 3, 4);
    if (!m_screen)
        return false;
    m_screen->frameBuffer = reinterpret_cast<char*>(m_pixels.data());
    m_screen->desktopName = "pellam-test";
    m_port = freeLoopbackPort();
    m_screen->port = m_port;
    m_screen->ipv6port = 0;
    m_screen->autoPort = FALSE;
    m_screen->listenInterface = htonl(INADDR_LOOPBACK);
    m_screen->alwaysShared = TRUE;
    rfbInitServer(m_screen);
    rfbRunEventLoop(m_screen, 10000, TRUE);
    return waitForListening(m_port, std::chrono::seconds(5));
}

void LibVncServerPeer::stop() {
    if (!m_screen)
        return;
    // Shutting down while a client thread is still ending its connection frees that client twice
    // in libvncserver 0.9.14, so the clients (all closed by now) are given time to go first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_screen->clientHead && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rfbShutdownServer(m_screen, TRUE);
    rfbScreenCleanup(m_screen);
    m_screen = nullptr;
}

void LibVncServerPeer::copyArea(int x1, int y1, int x2, int y2, int dx, int dy) {
    rfbDoCopyRect(m_screen, x1, y1, x2, y2, dx, dy);
}

}  // namespace pellam::test
