// Key aliases, sequences and typed characters as the key-event records they produce.
#include <gtest/gtest.h>

#include "gesture_fakes.h"
#include "screen/input/KeyboardHandler.h"

namespace pellam {
namespace {

using test::FakeModifiers;
using test::RecordingSink;
using Records = std::vector<std::string>;

// Default settings except for the computer type, which decides whether Mac or PC sequences are
// used below.
InputSettings computer(int type)
{
    InputSettings settings;
    settings.computerType = type;
    return settings;
}

TEST(KeyAliases, AliasesSequencesAndCharacters)
{
    // Computer type 0 gives Mac sequences and 1 gives PC ones, as the two Copy cases show.
    constexpr int kMac = 0;
    constexpr int kWindows = 1;
    const struct {
        const char* why;
        int computerType;
        std::string key;
        Records expected;
    } kCases[] = {
        {"Copy on a PC is Ctrl+C", kWindows, "Copy", {"K+ ffe3", "K+ 63", "K- 63", "K- ffe3"}},
        {"Copy on a Mac is Cmd+C", kMac, "Copy", {"K+ ffe9", "K+ 63", "K- 63", "K- ffe9"}},
        {"Ctrl+Alt+Del releases in reverse order",
         kWindows,
         "CtrlAltDel",
         {"K+ ffe3", "K+ ffe9", "K+ ffff", "K- ffff", "K- ffe9", "K- ffe3"}},
        {"Mac zoom holds Opt and Cmd",
         kMac,
         "ZoomIn",
         {"K+ ffe7", "K+ ffe9", "K+ 3d", "K- 3d", "K- ffe9", "K- ffe7"}},
        {"zoom state begins with a held Ctrl", kWindows, "StateZoomBegin", {"K+ ffe3"}},
        {"show desktop on a PC is Win+D",
         kWindows,
         "ShowDesktop",
         {"K+ ff5b", "K+ 64", "K- 64", "K- ff5b"}},
        {"show desktop on a Mac is F11", kMac, "ShowDesktop", {"K+ ffc8", "K- ffc8"}},
        {"a Mac-only alias is a plain text elsewhere: its first letter",
         kWindows,
         "ShowAllWindows",
         {"K+ 53", "K- 53"}},
        {"F7 has no sequence: its keysym down and up", kWindows, "F7", {"K+ ffc4", "K- ffc4"}},
        {"F12 is the last function key", kWindows, "F12", {"K+ ffc9", "K- ffc9"}},
        {"Rewind is the left arrow", kWindows, "Rewind", {"K+ ff51", "K- ff51"}},
        {"a media key keeps its small code", kWindows, "Mute", {"K+ ad", "K- ad"}},
        {"the newline character is Enter", kWindows, "\n", {"K+ ff0d", "K- ff0d"}},
        {"a character outside the table is its code", kWindows, "\xC3\xA9", {"K+ e9", "K- e9"}},
        {"a character outside the BMP is sent whole",
         kWindows,
         "\xF0\x9F\x98\x80",
         {"K+ 1f600", "K- 1f600"}},
        {"an encoded surrogate half is no character", kWindows, "\xED\xA0\x80", {}},
        {"a cut-off character sends nothing", kWindows, "\xC3", {}},
        {"an empty key sends nothing", kWindows, "", {}},
    };
    // A bare handler with no toolbar, so no modifier states wrap the sequences and each record
    // list is exactly the alias's keys.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        RecordingSink sink(computer(c.computerType));
        KeyboardHandler keyboard(sink);
        keyboard.sendKeyAlias(c.key);
        EXPECT_EQ(sink.records, c.expected);
    }
}

// Esc down and up go out separately. A press type of 3 is neither down nor up and sends nothing.
TEST(KeyAliases, PressTypes)
{
    RecordingSink sink;
    KeyboardHandler keyboard(sink);
    keyboard.sendKey("Esc", KeyPressDown);
    keyboard.sendKey("Esc", KeyPressUp);
    keyboard.sendKeyCode(0x41, static_cast<KeyPressType>(3));  // not a press type: nothing
    EXPECT_EQ(sink.records, (Records{"K+ ff1b", "K- ff1b"}));
}

// Controls are switched off before the handler is made. Aliases, sequences and typed characters
// then all send nothing.
TEST(KeyAliases, NothingLeavesWithControlsOff)
{
    RecordingSink sink;
    sink.settings.controlsEnabled = false;
    KeyboardHandler keyboard(sink);
    for (const char* key : {"Copy", "F7", "a", "ShowDesktop"}) keyboard.sendKeyAlias(key);
    keyboard.sendKeyboardKey("a");
    EXPECT_TRUE(sink.records.empty());
}

// The handler keeps the sequences for the computer type it saw when constructed, so switching the
// sink to Mac afterwards still gives Ctrl+C for Copy.
TEST(KeyAliases, SequencesFollowTheComputerTypeAtCreation)
{
    RecordingSink sink(computer(1));
    KeyboardHandler keyboard(sink);
    sink.settings.computerType = 0;
    keyboard.sendKeyAlias("Copy");
    EXPECT_EQ(sink.records, (Records{"K+ ffe3", "K+ 63", "K- 63", "K- ffe3"}));
}

// A locked Shift is released before the Copy sequence and pressed again after it. Typed letters go
// out in upper case: a becomes 41, and é (e9) becomes É (c9).
TEST(KeyModifiers, LockedShiftIsLiftedAroundASequenceAndCapitalisesTyping)
{
    RecordingSink sink;
    KeyboardHandler keyboard(sink);
    FakeModifiers modifiers(keyboard, false);
    keyboard.assignToolbar(&modifiers);
    modifiers.states[0] = ModifierLocked;

    keyboard.sendKeyAlias("Copy");
    EXPECT_EQ(sink.records,
              (Records{"K- ffe1", "K+ ffe3", "K+ 63", "K- 63", "K- ffe3", "K+ ffe1"}));

    sink.records.clear();
    keyboard.sendKeyboardKey("a");
    keyboard.sendKeyboardKey("\xC3\xA9");  // é becomes É
    EXPECT_EQ(sink.records, (Records{"K+ 41", "K- 41", "K+ c9", "K- c9"}));
}

// A one-shot Ctrl lasts through Shift down and up, since modifier keys do not count. It is
// released right after the next ordinary key.
TEST(KeyModifiers, OneShotModifiersGoAfterTheNextOrdinaryKey)
{
    RecordingSink sink;
    KeyboardHandler keyboard(sink);
    FakeModifiers modifiers(keyboard, false);

    keyboard.sendKeyboardKey("c");  // before assignToolbar every modifier is off
    EXPECT_EQ(sink.records, (Records{"K+ 63", "K- 63"}));

    keyboard.assignToolbar(&modifiers);
    modifiers.toggleModifier(1);  // one-shot Ctrl: pressed now
    keyboard.sendKey("Shift", KeyPressDown);
    keyboard.sendKey("Shift", KeyPressUp);
    EXPECT_EQ(modifiers.states[1], ModifierOneShot) << "a modifier key releases nothing";

    sink.records.clear();
    keyboard.sendKeyboardKey("c");
    EXPECT_EQ(sink.records, (Records{"K+ 63", "K- 63", "K- ffe3"}));
    EXPECT_EQ(modifiers.states[1], ModifierOff);
}

TEST(KeyModifiers, OneShotShiftReleasedBySequenceIsNotPressedAgain)
{
    RecordingSink sink;
    KeyboardHandler keyboard(sink);
    FakeModifiers modifiers(keyboard, false);
    keyboard.assignToolbar(&modifiers);
    // Makes Shift one-shot and sends its press, which the clear below drops from the records.
    modifiers.toggleModifier(0);
    sink.records.clear();

    keyboard.sendKeyAlias("Paste");
    // Shift up before the sequence; "v" then releases the one-shot Shift (up again), and no
    // Shift down follows the sequence.
    EXPECT_EQ(sink.records,
              (Records{"K- ffe1", "K+ ffe3", "K+ 76", "K- 76", "K- ffe1", "K- ffe3"}));
    // The sequence's ordinary key cleared the one-shot Shift, so the toolbar state ends off.
    EXPECT_EQ(modifiers.states[0], ModifierOff);
}

}  // namespace
}  // namespace pellam
