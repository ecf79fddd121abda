// The xrdp of tests/peers/xrdp.sh, started for one test and stopped by process id, and what its
// login screen looks like in a session's frame buffer: a blue-green background (0x009CB5) with a
// light-grey dialog (0xDEDEDE) in the middle of 800x600.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/FrameBuffer.h"
#include "support/TestSupport.h"

namespace pellam::test {

class Xrdp {
public:
    // bulk: whether xrdp compresses its output (MPPC).
    explicit Xrdp(bool bulk = true) {
        std::string out;
        const int rc = runCommand({"sh", sourcePath("tests/peers/xrdp.sh"), "start", m_dir.path(),
                                   bulk ? "true" : "false"},
                                  &out, std::chrono::seconds(30));
        std::istringstream in(out);
        if (rc == 0)
            in >> m_pid >> m_port;
    }
    ~Xrdp() {
        if (m_pid > 0)
            runCommand({"sh", sourcePath("tests/peers/xrdp.sh"), "stop", std::to_string(m_pid)});
    }
    Xrdp(const Xrdp&) = delete;
    Xrdp& operator=(const Xrdp&) = delete;

    int port() const { return m_port; }
    std::string logTail() const {
        std::ifstream in(m_dir.file("xrdp.log"));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
    }

private:
    TempDir m_dir;
    int m_pid = -1;
    int m_port = 0;
};

struct Rgb {
    int r, g, b;
};

inline Rgb pixelAt(const FrameBuffer& fb, int x, int y) {
    auto lock = fb.lockPixels();
    const uint8_t* p = fb.buffer().data() + static_cast<std::size_t>(y) * fb.bytesPerRow() +
                       static_cast<std::size_t>(x) * fb.clientBytesPerPixel();
    if (fb.clientBytesPerPixel() == 4)
        return {p[2], p[1], p[0]};
    const int v = p[0] | (p[1] << 8);  // 5 bits each of red, green and blue
    return {((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3};
}

inline bool isBackground(Rgb c) {
    return c.r < 0x40 && c.g > 0x70 && c.b > 0x90;
}

inline bool isDialogGrey(Rgb c) {
    return c.r > 0xB0 && c.g > 0xB0 && c.b > 0xB0 && std::abs(c.r - c.b) < 0x30;
}

// Background in two corners and the dialog in the middle: the whole login screen has arrived.
inline bool showsLoginScreen(const FrameBuffer& fb) {
    return isBackground(pixelAt(fb, 5, 5)) && isBackground(pixelAt(fb, 795, 595)) &&
           isDialogGrey(pixelAt(fb, 400, 300));
}

}  // namespace pellam::test
