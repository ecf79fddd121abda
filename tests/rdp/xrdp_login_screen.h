// What xrdp's login screen looks like in a session's frame buffer: a blue-green background
// (0x009CB5) with a light-grey dialog (0xDEDEDE) in the middle of 800x600, and what its user-name
// field shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/bytes/FrameBuffer.h"

namespace pellam::test {

struct Rgb {
    int r, g, b;
};

// One pixel; the caller holds the frame buffer's pixel lock.
inline Rgb lockedPixelAt(const FrameBuffer& fb, int x, int y) {
    const uint8_t* p = fb.buffer().data() + static_cast<std::size_t>(y) * fb.bytesPerRow() +
                       static_cast<std::size_t>(x) * fb.clientBytesPerPixel();
    if (fb.clientBytesPerPixel() == 4)
        return {p[2], p[1], p[0]};
    const int v = p[0] | (p[1] << 8);  // 5 bits each of red, green and blue
    return {((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3};
}

inline Rgb pixelAt(const FrameBuffer& fb, int x, int y) {
    auto lock = fb.lockPixels();
    return lockedPixelAt(fb, x, y);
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

// What the user-name field of the login dialog shows: its glyphs, each as the ink of its columns,
// and the caret's place among them. xrdp draws black on white, and the caret is a bar of ink
// through the whole text band, which no letter fills.
struct FieldText {
    std::vector<std::vector<uint8_t>> glyphs;
    int caret = -1;  // the glyphs left of the caret; -1 while no caret is drawn
    bool operator==(const FieldText&) const = default;
};

inline FieldText readNameField(const FrameBuffer& fb) {
    constexpr int kLeft = 337, kRight = 543, kTop = 304, kBottom = 319;  // the text band
    constexpr std::size_t kRows = kBottom - kTop;
    FieldText text;
    std::vector<uint8_t> glyph;
    const auto endGlyph = [&] {
        if (!glyph.empty())
            text.glyphs.push_back(std::move(glyph));
        glyph.clear();
    };
    auto lock = fb.lockPixels();  // one picture, not columns of several
    for (int x = kLeft; x < kRight; ++x) {
        std::vector<uint8_t> ink;  // the column, top to bottom
        for (int y = kTop; y < kBottom; ++y) {
            const Rgb c = lockedPixelAt(fb, x, y);
            ink.push_back(c.r < 0x40 && c.g < 0x40 && c.b < 0x40);
        }
        if (std::count(ink.begin(), ink.end(), 1) == static_cast<std::ptrdiff_t>(kRows)) {
            endGlyph();
            text.caret = static_cast<int>(text.glyphs.size());
        } else if (std::count(ink.begin(), ink.end(), 1) > 0) {
            glyph.insert(glyph.end(), ink.begin(), ink.end());
        } else {
            endGlyph();
        }
    }
    endGlyph();
    return text;
}

}  // namespace pellam::test
