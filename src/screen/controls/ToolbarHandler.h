// The session toolbar's state: the sticky modifier keys and which of the toolbar's items are on.
// A tap on a modifier presses its key until the next ordinary key (one-shot); two taps within
// 0.4 s lock it down until a later tap. Modifier keys leave as ordinary keys through the keyboard
// handler. The widgets (ToolbarView) draw this state and report taps; the double-tap windows run on
// a clock the owner advances, so tests drive time by hand.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "screen/input/DeadlineQueue.h"
#include "screen/input/ModifierKeys.h"

namespace pellam {

class KeyboardHandler;
class ToolbarActions;

class ToolbarHandler : public ModifierKeys {
public:
    static constexpr Millis kDoubleTapWindow{400};
    static constexpr int kModifierCount = 4;

    // The modifier titles follow the computer type: a Mac has Cmd and Opt where a PC has Alt and
    // Win.
    ToolbarHandler(KeyboardHandler& keyboard, DeadlineQueue& timers, ToolbarActions& actions,
                   int computerType);
    ToolbarHandler(const ToolbarHandler&) = delete;
    ToolbarHandler& operator=(const ToolbarHandler&) = delete;
    ~ToolbarHandler() override;

    // Called whenever something the toolbar shows has changed.
    void setChangedHandler(std::function<void()> changed) { m_changed = std::move(changed); }

    // ModifierKeys
    ModifierState getModifierForIndex(int index) const override;
    void setModifierForIndex(int index, ModifierState state) override;
    void sendModifierKey(int index, bool isOn) override;
    void toggleModifier(int index) override;
    void clearNonStickyModifiers() override;
    void updateButtonStates() override { notify(); }

    const std::string& getModifierTitleForIndex(int index) const;
    int totalModifierCount() const { return kModifierCount; }
    // A tap of this modifier less than 0.4 s ago: the next tap counts as its second.
    bool isAwaitingDoubleTap(int index) const;

    // After the screen has faded in: the modifier bar exists, the options item works (when there
    // are settings to show), and the remote, modifier-bar and keyboard items work when the record
    // lets input through.
    void initializeEnabledToolbarItems(bool controlsEnabled, bool settingsAvailable = true);
    bool isOptionsEnabled() const { return m_optionsEnabled; }
    // The remote, modifier-bar and keyboard items.
    bool areControlItemsEnabled() const { return m_controlsEnabled && !m_optionsVisible; }

    void done();
    void toggleModbarView();
    bool isModbarVisible() const { return m_isModbarVisible; }
    // Touch down on options: the button lights while the finger is on it. Tap up: the settings
    // open or close.
    void toggleOptionsHighlight();
    void toggleOptions();
    bool isOptionsVisible() const { return m_optionsVisible; }
    bool isOptionsHighlighted() const { return m_optionsVisible || m_optionsPressed; }

private:
    void notify();
    bool isValidIndex(int index) const { return index >= 0 && index < kModifierCount; }

    KeyboardHandler& m_keyboard;
    DeadlineQueue& m_timers;
    ToolbarActions& m_actions;
    std::array<std::string, kModifierCount> m_titles;
    std::array<ModifierState, kModifierCount> m_modifiers{};
    // The double-tap window of each modifier belongs to its latest tap only: a second tap closes
    // it and a later tap opens a new one, so an older window's end never touches a newer state.
    std::array<std::optional<DeadlineQueue::Id>, kModifierCount> m_doubleTapTimer;
    std::function<void()> m_changed;
    bool m_isModbarVisible = false;
    bool m_optionsEnabled = false;
    bool m_controlsEnabled = false;
    bool m_optionsVisible = false;
    bool m_optionsPressed = false;
};

}  // namespace pellam
