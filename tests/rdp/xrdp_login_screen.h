// What xrdp's login screen looks like in a session's frame buffer: a blue-green background
// (0x009CB5) with a light-grey dialog (0xDEDEDE) in the middle of 800x600.
#pragma once

#include <cstdlib>

#include "core/FrameBuffer.h"

namespace pellam::test {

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
