// The key records' translation into RDP keyboard events: fixed scancodes, the US layout with right
// Shift around shifted characters, unicode events, and the shortcuts while Control or the Windows
// key is held.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rdp/RDPKeyTranslator.h"

namespace {

// "d1E" a scancode press, "u1E" a release (with "x" for extended keys), "U00E9" a unicode event.
std::vector<std::string> run(RDPKeyTranslator& keys, uint32_t keysym, bool down, bool unicode) {
    std::vector<std::string> out;
    // translate returns a count and an array of events; one call may give none, as when a unicode
    // key's press is held back until its release.
    const RdpKeyEvents events = keys.translate(keysym, down, unicode);
    for (int i = 0; i < events.count; ++i) {
        const RdpKeyEvent& e = events.events[static_cast<std::size_t>(i)];
        // Sixteen bytes hold any line this builds: "U" with up to eight hex digits of a 32-bit
        // code, or a direction letter, "x" and the code.
        char text[16];
        // Scancode events encode direction and extension in their flags: bit 0x8000 set prints
        // "u", bit 0x0100 adds "x", so flags 0x8100 with code 0x53 reads "ux53".
        if (e.unicode)
            snprintf(text, sizeof text, "U%04X", e.code);
        else
            snprintf(text, sizeof text, "%s%s%02X", (e.flags & 0x8000) ? "u" : "d",
                     (e.flags & 0x0100) ? "x" : "", e.code);
        out.push_back(text);
    }
    return out;
}

// One press or release of a keysym, with the events that single call must produce, in order.
struct Step {
    uint32_t keysym;
    bool down;
    // Empty when the call must produce nothing, such as a unicode press or a key dropped while
    // Control is held.
    std::vector<std::string> expected;
};

TEST(KeyTranslator, Sequences) {
    const struct {
        const char* why;
        // Passed to every step of the case, so one case never mixes scancode and unicode modes.
        bool unicode;
        std::vector<Step> steps;
    } kCases[] = {
        {"capital A wraps each of press and release in right Shift",
         false,
         {{0x41, true, {"d36", "d1E", "u36"}}, {0x41, false, {"d36", "u1E", "u36"}}}},
        {"capital A with Shift held is the key alone",
         false,
         {{0xFFE1, true, {"d2A"}},
          {0x41, true, {"d1E"}},
          {0x41, false, {"u1E"}},
          {0xFFE1, false, {"u2A"}}}},
        {"lower case and digits need no Shift",
         false,
         {{'a', true, {"d1E"}}, {'0', false, {"u0B"}}}},
        {"named keys, extended where the keyboard has them twice",
         false,
         {{0xFF0D, true, {"d1C"}},
          {0xFF51, true, {"dx4B"}},
          {0xFFFF, false, {"ux53"}},
          {0xFFBE, true, {"d3B"}},
          {0xFFC7, true, {"d44"}},
          {0xFFC9, true, {"d58"}}}},
        {"e acute in unicode mode goes on release as one unicode event",
         true,
         {{0xE9, true, {}}, {0xE9, false, {"U00E9"}}}},
        {"ASCII in unicode mode is a unicode event too",
         true,
         {{'a', true, {}}, {'a', false, {"U0061"}}}},
        {"with Control held, e acute is dropped and c is its key",
         true,
         {{0xFFE3, true, {"d1D"}},
          {0xE9, true, {}},
          {0xE9, false, {}},
          {'c', true, {"d2E"}},
          {'c', false, {"u2E"}},
          {0xFFE3, false, {"u1D"}}}},
        {"with the Windows key held, shortcuts skip the Shift wrapping",
         false,
         {{0xFF5B, true, {"dx5B"}},
          {0x3F4, true, {}},
          {0xFF5B, false, {"ux5B"}},
          {0x3F4, false, {"U03F4"}}}},
        {"past the table's last ASCII entry (DEL) and its first (NUL)",
         false,
         {{0x7F, true, {"d0E"}}, {0x00, true, {"d36", "d03", "u36"}}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // A new translator for each case, because held modifiers such as Shift, Control or the
        // Windows key carry from step to step and would change the next case.
        RDPKeyTranslator keys;
        for (const Step& step : c.steps)
            EXPECT_EQ(step.expected, run(keys, step.keysym, step.down, c.unicode))
                << "keysym " << std::hex << step.keysym;
    }
}

}  // namespace
