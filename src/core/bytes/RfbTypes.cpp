/*
 * Converts host-order values to and from the big-endian byte order of the wire, and builds and
 * reads the key-event and pointer-event records from plain values.
 */
#include "core/bytes/RfbTypes.h"

#include <bit>

namespace pellam {

uint16_t toBigEndian16(uint16_t v)
{
    // Little-endian hosts swap the bytes and big-endian hosts keep them, so the same swap serves
    // both directions. For example, 0x1234 becomes 0x3412.
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<uint16_t>((v >> 8) | (v << 8));
    return v;
}

uint32_t toBigEndian32(uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap32(v);
    return v;
}

_rfbKeyEventMsg makeKeyEvent(bool down, uint32_t key)
{
    _rfbKeyEventMsg msg;
    msg.down = down ? 1 : 0;
    msg.key = toBigEndian32(key);
    return msg;
}

uint32_t keyOf(const _rfbKeyEventMsg& msg) { return fromBigEndian32(msg.key); }

_rfbPointerEventMsg makePointerEvent(uint8_t buttonMask, uint16_t x, uint16_t y)
{
    _rfbPointerEventMsg msg;
    msg.buttonMask = buttonMask;
    msg.x = toBigEndian16(x);
    msg.y = toBigEndian16(y);
    return msg;
}

uint16_t pointerX(const _rfbPointerEventMsg& msg) { return fromBigEndian16(msg.x); }
uint16_t pointerY(const _rfbPointerEventMsg& msg) { return fromBigEndian16(msg.y); }

} // namespace pellam
