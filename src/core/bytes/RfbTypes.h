// The Remote Framebuffer records that the whole program shares: the server-init record and its
// pixel format (kept in host order), and the key-event, pointer-event and rectangle records that
// carry input and screen regions between the screen, the session controller and the protocols.
#pragma once

#include <cstdint>

struct _rfbPixelFormat {
    uint8_t bitsPerPixel = 0;  // 8, 16 or 32
    uint8_t depth = 0;         // useful bits per pixel
    uint8_t bigEndian = 0;     // non-zero for big-endian pixels
    uint8_t trueColour = 0;    // non-zero for true colour, 0 for a colour map
    uint16_t redMax = 0;
    uint16_t greenMax = 0;
    uint16_t blueMax = 0;
    uint8_t redShift = 0;
    uint8_t greenShift = 0;
    uint8_t blueShift = 0;
    uint8_t pad1 = 0;
    uint16_t pad2 = 0;
};
static_assert(sizeof(_rfbPixelFormat) == 16);

struct _rfbServerInitMsg {
    uint16_t framebufferWidth = 0;
    uint16_t framebufferHeight = 0;
    _rfbPixelFormat format;
    uint32_t nameLength = 0;
};

// A screen region in frame-buffer pixels.
struct _rfbRectangle {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t w = 0;
    uint16_t h = 0;
};

// The one key-event record: an X11 keysym (0xFF5B the Windows key, 173 to 179 the media keys) or
// the UTF-16 code unit of a typed character, kept big-endian as on the wire.
struct _rfbKeyEventMsg {
    uint8_t type = 4;
    uint8_t down = 0;
    uint16_t pad = 0;
    uint32_t key = 0;  // big-endian
};
static_assert(sizeof(_rfbKeyEventMsg) == 8);

// The one pointer-event record: bit 0 left, bit 2 right, bit 3 wheel up, bit 4 wheel down.
struct _rfbPointerEventMsg {
    uint8_t type = 5;
    uint8_t buttonMask = 0;
    uint16_t x = 0;  // big-endian
    uint16_t y = 0;  // big-endian
};
static_assert(sizeof(_rfbPointerEventMsg) == 6);

enum : uint8_t {
    rfbButton1Mask = 1 << 0,  // left
    rfbButton2Mask = 1 << 1,  // middle
    rfbButton3Mask = 1 << 2,  // right
    rfbButton4Mask = 1 << 3,  // wheel up
    rfbButton5Mask = 1 << 4,  // wheel down
};

namespace pellam {

uint16_t toBigEndian16(uint16_t v);
uint32_t toBigEndian32(uint32_t v);
inline uint16_t fromBigEndian16(uint16_t v) { return toBigEndian16(v); }
inline uint32_t fromBigEndian32(uint32_t v) { return toBigEndian32(v); }

_rfbKeyEventMsg makeKeyEvent(bool down, uint32_t key);
uint32_t keyOf(const _rfbKeyEventMsg& msg);

_rfbPointerEventMsg makePointerEvent(uint8_t buttonMask, uint16_t x, uint16_t y);
uint16_t pointerX(const _rfbPointerEventMsg& msg);
uint16_t pointerY(const _rfbPointerEventMsg& msg);

} // namespace pellam
