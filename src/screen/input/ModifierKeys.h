// The sticky modifier keys of the toolbar as the keyboard handler and the gestures use them.
// Index 0 is Shift, 1 Ctrl, 2 Alt (Cmd on a Mac), 3 the Windows key (Opt on a Mac).
#pragma once

namespace pellam {

enum ModifierState : int {
    ModifierOff = 0,
    ModifierOneShot = 1,  // released after the next ordinary key or pointer release
    ModifierLocked = 2,
};

class ModifierKeys {
public:
    virtual ~ModifierKeys() = default;

    virtual ModifierState getModifierForIndex(int index) const = 0;
    // Sets the state only: no key is sent and the button keeps its look.
    virtual void setModifierForIndex(int index, ModifierState state) = 0;
    // Presses (on) or releases the modifier's key and refreshes its button.
    virtual void sendModifierKey(int index, bool isOn) = 0;
    // A tap on the modifier's button: one-shot, locked on a second quick tap, off again.
    virtual void toggleModifier(int index) = 0;
    // Every one-shot modifier goes off and its key is released.
    virtual void clearNonStickyModifiers() = 0;
    // Every modifier button shows its state again.
    virtual void updateButtonStates() = 0;
};

}  // namespace pellam
