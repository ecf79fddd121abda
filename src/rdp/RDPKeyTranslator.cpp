/*
 * Maps one key record to at most three RDP keyboard events, trying in order F1 to F10, the fixed
 * named keys, ASCII through the US scancode table, and finally unicode. The fixed-key path also
 * records whether Control, the Windows key and Shift are held, and later calls read those flags: a
 * held Shift drops the added Shift events around ASCII, and a held Control or Windows key turns
 * the unicode path into a scancode or nothing.
 */
#include "rdp/RDPKeyTranslator.h"

namespace {

// Bit 8 of a table entry; the entry's low byte is the scancode.
constexpr uint16_t kNeedsShift = 0x100;
// Scancode pressed and released around ASCII keys that need Shift when Shift is not already held.
constexpr uint16_t kRightShift = 0x36;

// The scancode of each ASCII character on a US keyboard; kNeedsShift marks those typed with Shift.
constexpr uint16_t kAsciiToScanCode[128] = {
    0x103, 0x01E, 0x030, 0x046, 0x020, 0x012, 0x021, 0x022,  // 0x00
    0x00E, 0x00F, 0x01C, 0x025, 0x026, 0x01C, 0x031, 0x018,
    0x019, 0x010, 0x013, 0x01F, 0x014, 0x016, 0x02F, 0x011,  // 0x10
    0x02D, 0x015, 0x02C, 0x001, 0x02B, 0x01B, 0x107, 0x10C,
    0x039, 0x102, 0x128, 0x104, 0x105, 0x106, 0x108, 0x028,  // 0x20
    0x10A, 0x10B, 0x109, 0x10D, 0x033, 0x00C, 0x034, 0x035,
    0x00B, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007, 0x008,  // 0x30
    0x009, 0x00A, 0x127, 0x027, 0x133, 0x00D, 0x134, 0x135,
    0x103, 0x11E, 0x130, 0x12E, 0x120, 0x112, 0x121, 0x122,  // 0x40
    0x123, 0x117, 0x124, 0x125, 0x126, 0x132, 0x131, 0x118,
    0x119, 0x110, 0x113, 0x11F, 0x114, 0x116, 0x12F, 0x111,  // 0x50
    0x12D, 0x115, 0x12C, 0x01A, 0x02B, 0x01B, 0x107, 0x10C,
    0x029, 0x01E, 0x030, 0x02E, 0x020, 0x012, 0x021, 0x022,  // 0x60
    0x023, 0x017, 0x024, 0x025, 0x026, 0x032, 0x031, 0x018,
    0x019, 0x010, 0x013, 0x01F, 0x014, 0x016, 0x02F, 0x011,  // 0x70
    0x02D, 0x015, 0x02C, 0x11A, 0x12B, 0x11B, 0x129, 0x00E,
};

struct FixedKey {
    uint32_t keysym;
    uint16_t scancode;
    bool extended;
};

constexpr FixedKey kFixedKeys[] = {
    {0xFF08, 0x0E, false},  // BackSpace
    {0xFF09, 0x0F, false},  // Tab
    {0xFF0D, 0x1C, false},  // Return
    {0xFF1B, 0x01, false},  // Escape
    {0xFF50, 0x47, true},   // Home
    {0xFF51, 0x4B, true},   // Left
    {0xFF52, 0x48, true},   // Up
    {0xFF53, 0x4D, true},   // Right
    {0xFF54, 0x50, true},   // Down
    {0xFF55, 0x49, true},   // Page Up
    {0xFF56, 0x51, true},   // Page Down
    {0xFF57, 0x4F, true},   // End
    {0xFF5B, 0x5B, true},   // Windows key
    {0xFF63, 0x52, true},   // Insert
    {0xFFC8, 0x57, false},  // F11
    {0xFFC9, 0x58, false},  // F12
    {0xFFE1, 0x2A, false},  // Shift
    {0xFFE3, 0x1D, false},  // Control
    {0xFFE9, 0x38, false},  // Alt
    {0xFFFF, 0x53, true},   // Delete
};

constexpr uint32_t kF1 = 0xFFBE;
constexpr uint32_t kF10 = 0xFFC7;

// No bounds check; the longest path in translate adds three events, which is the array's size.
void add(RdpKeyEvents& out, RdpKeyEvent event) {
    out.events[static_cast<std::size_t>(out.count++)] = event;
}

}  // namespace

RdpKeyEvents RDPKeyTranslator::translate(uint32_t keysym, bool down, bool unicodeKeyboard) {
    RdpKeyEvents out;
    const uint16_t pressFlag = down ? kFlagDown : kFlagRelease;

    // The scancode is keysym - 0xFF83: F1 (0xFFBE) gives 0x3B and F10 (0xFFC7) gives 0x44. F11 and
    // F12 come from kFixedKeys instead.
    if (keysym >= kF1 && keysym <= kF10) {
        add(out, {false, pressFlag, static_cast<uint16_t>(keysym - 0xFF83)});
        return out;
    }
    for (const FixedKey& key : kFixedKeys) {
        if (key.keysym != keysym)
            continue;
        // Only the Windows, Shift and Control keysyms update state, on press and on release; Alt
        // is sent but not tracked.
        if (keysym == 0xFF5B)
            m_win = down;
        else if (keysym == 0xFFE1)
            m_shift = down;
        else if (keysym == 0xFFE3)
            m_ctrl = down;
        add(out, {false, static_cast<uint16_t>(pressFlag | (key.extended ? kFlagExtended : 0)),
                  key.scancode});
        return out;
    }
    // With unicodeKeyboard set, ASCII skips the table here. When Shift is needed and not held,
    // right Shift wraps the key on release as well as on press, so both give three events.
    if (keysym <= 0x7F && !unicodeKeyboard) {
        const uint16_t entry = kAsciiToScanCode[keysym];
        const auto scancode = static_cast<uint16_t>(entry & 0xFF);
        if ((entry & kNeedsShift) && !m_shift) {
            add(out, {false, kFlagDown, kRightShift});
            add(out, {false, pressFlag, scancode});
            add(out, {false, kFlagRelease, kRightShift});
        } else {
            add(out, {false, pressFlag, scancode});
        }
        return out;
    }
    // Reached for keysyms above 0x7F or for ASCII with unicodeKeyboard; a held modifier turns
    // ASCII into one scancode without Shift wrapping, and anything else gives no event.
    if (m_ctrl || m_win) {
        // Shortcuts go as the keys themselves; characters beyond ASCII have none.
        if (keysym <= 0x7F)
            add(out, {false, pressFlag, static_cast<uint16_t>(kAsciiToScanCode[keysym] & 0xFF)});
        return out;
    }
    // Unicode goes once, on release with flags 0, so a press gives an empty result; only the
    // keysym's low 16 bits are sent.
    if (!down)
        add(out, {true, 0, static_cast<uint16_t>(keysym & 0xFFFF)});
    return out;
}
