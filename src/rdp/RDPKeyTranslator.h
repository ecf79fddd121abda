// Turns the program's key records (an X11 keysym and a press flag) into RDP keyboard events:
// fixed scancodes for the named keys, the US layout's scancodes (with right Shift around the keys
// that need it) for ASCII, and unicode events for everything else. It remembers which of Control,
// the Windows key and Shift are held.
#pragma once

#include <array>
#include <cstdint>

struct RdpKeyEvent {
    bool unicode = false;  // a unicode event (code is a UTF-16 unit) rather than a scancode
    uint16_t flags = 0;    // keyboard flags of a scancode event
    uint16_t code = 0;
};

struct RdpKeyEvents {
    std::array<RdpKeyEvent, 3> events{};
    int count = 0;
};

class RDPKeyTranslator {
public:
    static constexpr uint16_t kFlagExtended = 0x0100;
    static constexpr uint16_t kFlagDown = 0x4000;
    static constexpr uint16_t kFlagRelease = 0x8000;

    RdpKeyEvents translate(uint32_t keysym, bool down, bool unicodeKeyboard);

    bool isCtrlPressed() const { return m_ctrl; }
    bool isWinKeyPressed() const { return m_win; }
    bool isShiftPressed() const { return m_shift; }

private:
    bool m_ctrl = false;
    bool m_win = false;
    bool m_shift = false;
};
