/*
 * Drives the toolbar's modifier keys and items over a keyboard handler whose key events are
 * recorded against a clock moved by hand, so each record reads as time, direction and key in hex.
 * Modifier taps follow a double-tap rule: a second tap less than 400 ms after the first locks the
 * key, a later one releases it, and a one-shot key is released after the next typed key. The item
 * tests cover when options and control items turn on and off around the settings screen.
 */
#include <gtest/gtest.h>

#include "gesture_fakes.h"
#include "screen/controls/ToolbarActions.h"
#include "screen/controls/ToolbarHandler.h"

namespace pellam {
namespace {

using test::RecordingSink;
using Records = std::vector<std::string>;

// Stands in for the session: each action is logged by name and the two queries return fields the
// tests set, while setKeyboardHidden also flips its field so later visibility queries agree.
struct RecordingActions : ToolbarActions {
    void closeSession() override { log.push_back("close"); }
    void showSettings() override { log.push_back("showSettings"); }
    void hideSettings() override { log.push_back("hideSettings"); }
    bool controlsEnabled() const override { return controls; }
    bool isKeyboardVisible() const override { return keyboard; }
    void setKeyboardHidden(bool hidden) override {
        keyboard = !hidden;
        log.push_back(hidden ? "hideKeyboard" : "showKeyboard");
    }

    Records log;
    bool controls = true;
    bool keyboard = false;
};

// A toolbar over a keyboard handler that records the key events; time moves only by hand.
struct Rig {
    // Members are built in declaration order, so sink and clock exist before the keyboard and
    // toolbar take them; the toolbar is built after the keyboard, so the keyboard can only get its
    // pointer in the body.
    explicit Rig(int computerType = 1)
        : sink(InputSettings{computerType}),
          keyboard(sink),
          toolbar(keyboard, clock, actions, computerType) {
        keyboard.assignToolbar(&toolbar);
        // Stamps each record with the rig's clock at the moment it is made, which is why every
        // record starts with a time in ms.
        sink.clock = [this] { return clock.now(); };
    }
    void at(int ms) { clock.advanceTo(Millis(ms)); }
    // Returns the records so far and empties them, so each check sees only what happened since the
    // last take.
    Records take() { return std::exchange(sink.records, {}); }

    RecordingSink sink;
    DeadlineQueue clock;
    RecordingActions actions;
    KeyboardHandler keyboard;
    ToolbarHandler toolbar;
};

constexpr int kCtrl = 1;

TEST(ToolbarModifiers, OneTapHoldsTheKeyForTheNextKeyOnly) {
    Rig r;
    r.toolbar.toggleModifier(kCtrl);
    EXPECT_EQ(ModifierOneShot, r.toolbar.getModifierForIndex(kCtrl));
    r.at(1000);
    r.keyboard.sendKeyboardKey("c");
    // The tap pressed the modifier at time 0; the next key is wrapped so that the modifier is
    // released right after it, at 1000.
    EXPECT_EQ((Records{"0: K+ ffe3", "1000: K+ 63", "1000: K- 63", "1000: K- ffe3"}), r.take());
    EXPECT_EQ(ModifierOff, r.toolbar.getModifierForIndex(kCtrl));
    r.keyboard.sendKeyboardKey("c");
    EXPECT_EQ((Records{"1000: K+ 63", "1000: K- 63"}), r.take()) << "only the next key";
}

TEST(ToolbarModifiers, TapSequences) {
    const struct {
        const char* why;
        std::vector<int> taps;  // times in ms
        ModifierState state;
        Records keys;
    } kCases[] = {
        {"two quick taps lock: down once, nothing at the second",
         {0, 300},
         ModifierLocked,
         {"0: K+ ffe3"}},
        {"two taps 0.5 s apart: down, then up",
         {0, 500},
         ModifierOff,
         {"0: K+ ffe3", "500: K- ffe3"}},
        {"a tap exactly 0.4 s later is a new first tap",
         {0, 400},
         ModifierOff,
         {"0: K+ ffe3", "400: K- ffe3"}},
        {"a tap on a locked key releases it",
         {0, 300, 1000},
         ModifierOff,
         {"0: K+ ffe3", "1000: K- ffe3"}},
        {"two quick taps on a locked key: up, then down and locked again",
         {0, 100, 1000, 1100},
         ModifierLocked,
         {"0: K+ ffe3", "1000: K- ffe3", "1100: K+ ffe3"}},
        // The first window (opened at 0) ends at 400, inside the window of the tap at 350; that
        // tap's window is its own, so the tap at 420 is its second tap.
        {"an older window never ends a newer one",
         {0, 300, 350, 420},
         ModifierLocked,
         {"0: K+ ffe3", "350: K- ffe3", "420: K+ ffe3"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Rig r;
        for (int t : c.taps) {
            r.at(t);
            r.toolbar.toggleModifier(kCtrl);
        }
        // Moving to 5000 lets every pending double-tap deadline pass, so the state checked is
        // final and no window is left open.
        r.at(5000);
        EXPECT_EQ(c.state, r.toolbar.getModifierForIndex(kCtrl));
        EXPECT_EQ(c.keys, r.take());
        EXPECT_FALSE(r.toolbar.isAwaitingDoubleTap(kCtrl));
    }
}

TEST(ToolbarModifiers, LockedKeyStaysDownWhileTyping) {
    Rig r;
    r.toolbar.toggleModifier(kCtrl);
    r.at(100);
    r.toolbar.toggleModifier(kCtrl);
    // Drops the single press made when the key locked, leaving only the typed keys to check.
    r.take();
    r.keyboard.sendKeyboardKey("a");
    r.keyboard.sendKeyboardKey("b");
    EXPECT_EQ((Records{"100: K+ 61", "100: K- 61", "100: K+ 62", "100: K- 62"}), r.take());
    EXPECT_EQ(ModifierLocked, r.toolbar.getModifierForIndex(kCtrl));
}

TEST(ToolbarModifiers, PointerReleaseClearsOneShotModifiersInOrder) {
    Rig r;
    r.toolbar.toggleModifier(2);  // Alt
    r.toolbar.toggleModifier(0);  // Shift
    r.at(100);
    r.toolbar.toggleModifier(0);  // Shift locked
    r.toolbar.toggleModifier(3);  // Win
    r.take();
    // Alt and Win are one-shot and are released in index order, 2 then 3; Shift, locked by its
    // second tap at 100, stays down and sends nothing.
    r.toolbar.clearNonStickyModifiers();
    EXPECT_EQ((Records{"100: K- ffe9", "100: K- ff5b"}), r.take());
    EXPECT_EQ(ModifierLocked, r.toolbar.getModifierForIndex(0));
}

TEST(ToolbarModifiers, TitlesFollowTheComputerType) {
    Rig pc(1);
    Rig mac(0);
    for (int i = 0; i < 4; ++i) {
        pc.toolbar.toggleModifier(i);
        mac.toolbar.toggleModifier(i);
    }
    EXPECT_EQ("Win", pc.toolbar.getModifierTitleForIndex(3));
    EXPECT_EQ("Cmd", mac.toolbar.getModifierTitleForIndex(2));
    // Each toggle presses its key at time 0; only index 3 sends a different key for the two
    // computer types.
    EXPECT_EQ((Records{"0: K+ ffe1", "0: K+ ffe3", "0: K+ ffe9", "0: K+ ff5b"}), pc.take());
    EXPECT_EQ((Records{"0: K+ ffe1", "0: K+ ffe3", "0: K+ ffe9", "0: K+ ffe7"}), mac.take());
}

TEST(ToolbarItems, EnablingOptionsAndTheModifierBar) {
    for (bool controls : {true, false}) {
        SCOPED_TRACE(controls ? "controls on" : "controls off");
        Rig r;
        EXPECT_FALSE(r.toolbar.isOptionsEnabled());
        EXPECT_FALSE(r.toolbar.areControlItemsEnabled()) << "disabled until the screen shows";
        r.toolbar.initializeEnabledToolbarItems(controls);
        EXPECT_TRUE(r.toolbar.isOptionsEnabled());
        EXPECT_EQ(controls, r.toolbar.areControlItemsEnabled());

        r.actions.keyboard = true;
        r.actions.controls = controls;
        // The highlight is set by hand here; closing options clears it, and the control items are
        // worked out again from actions.controls at that point.
        r.toolbar.toggleOptionsHighlight();
        EXPECT_TRUE(r.toolbar.isOptionsHighlighted());
        r.toolbar.toggleOptions();
        EXPECT_TRUE(r.toolbar.isOptionsVisible());
        EXPECT_FALSE(r.toolbar.areControlItemsEnabled()) << "off while the settings show";
        r.toolbar.toggleOptions();
        EXPECT_FALSE(r.toolbar.isOptionsHighlighted());
        EXPECT_EQ(controls, r.toolbar.areControlItemsEnabled());
        EXPECT_EQ((Records{"hideKeyboard", "showSettings", "hideSettings"}), r.actions.log)
            << "the keyboard goes before the settings come";
    }
}

TEST(ToolbarItems, SettingsChangingControlsApplyWhenTheyClose) {
    Rig r;
    r.toolbar.initializeEnabledToolbarItems(true);
    r.toolbar.toggleOptions();
    // The controls flag changes while the settings show; closing reads it again, so the items end
    // up off.
    r.actions.controls = false;
    r.toolbar.toggleOptions();
    EXPECT_FALSE(r.toolbar.areControlItemsEnabled());
}

TEST(ToolbarItems, ModifierBarToggleTwiceLeavesItAsItWas) {
    // The bar's button toggles on touch down and again on a touch that ends outside it.
    Rig r;
    r.toolbar.toggleModbarView();
    EXPECT_TRUE(r.toolbar.isModbarVisible());
    r.toolbar.toggleModbarView();
    EXPECT_FALSE(r.toolbar.isModbarVisible());
    // done() maps to closeSession, the only action this test logs.
    r.toolbar.done();
    EXPECT_EQ((Records{"close"}), r.actions.log);
}

}  // namespace
}  // namespace pellam
