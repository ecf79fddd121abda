/*
 * Keeps the four modifier keys' states and the toolbar items' flags. Whenever a modifier's state
 * changes, it sends that key down or up through the KeyboardHandler. After most changes, notify
 * calls the changed handler so the view can redraw. Each tap opens a kDoubleTapWindow timer on the
 * shared DeadlineQueue, and a tap while that timer is pending counts as the second of a double
 * tap. Opening the options hides the keyboard first. Closing them re-reads controlsEnabled from
 * the actions.
 */
#include "screen/controls/ToolbarHandler.h"

#include "screen/controls/ToolbarActions.h"
#include "screen/input/InputSettings.h"
#include "screen/input/KeyboardHandler.h"

namespace pellam {

ToolbarHandler::ToolbarHandler(KeyboardHandler& keyboard, DeadlineQueue& timers,
                               ToolbarActions& actions, int computerType)
    : m_keyboard(keyboard), m_timers(timers), m_actions(actions) {
    // The titles are also the key names that sendModifierKey passes to sendKey.
    if (computerType == kInputComputerTypeMac)
        m_titles = {"Shift", "Ctrl", "Cmd", "Opt"};
    else
        m_titles = {"Shift", "Ctrl", "Alt", "Win"};
}

ToolbarHandler::~ToolbarHandler() {
    // Pending window callbacks capture this object, so they are cancelled here before it is gone.
    for (const auto& timer : m_doubleTapTimer)
        if (timer)
            m_timers.cancel(*timer);
}

ModifierState ToolbarHandler::getModifierForIndex(int index) const {
    return isValidIndex(index) ? m_modifiers[index] : ModifierOff;
}

void ToolbarHandler::setModifierForIndex(int index, ModifierState state) {
    if (isValidIndex(index))
        m_modifiers[index] = state;
}

const std::string& ToolbarHandler::getModifierTitleForIndex(int index) const {
    // A static empty string keeps the returned reference valid for an index out of range.
    static const std::string none;
    return isValidIndex(index) ? m_titles[index] : none;
}

bool ToolbarHandler::isAwaitingDoubleTap(int index) const {
    return isValidIndex(index) && m_doubleTapTimer[index].has_value();
}

void ToolbarHandler::sendModifierKey(int index, bool isOn) {
    if (!isValidIndex(index))
        return;
    m_keyboard.sendKey(m_titles[index], isOn ? KeyPressDown : KeyPressUp);
    notify();
}

void ToolbarHandler::toggleModifier(int index) {
    if (!isValidIndex(index))
        return;
    ModifierState& state = m_modifiers[index];
    if (m_doubleTapTimer[index]) {
        m_timers.cancel(*m_doubleTapTimer[index]);
        m_doubleTapTimer[index].reset();
        // From Off, the first tap gives OneShot with the key down, and the second locks it without
        // sending again. From OneShot or Locked, the first tap sends the key up, and the second
        // locks it and sends it down again.
        switch (state) {
            case ModifierOneShot:  // already down: it just stays
                state = ModifierLocked;
                break;
            case ModifierLocked:
                state = ModifierOff;
                sendModifierKey(index, false);
                break;
            case ModifierOff:
                state = ModifierLocked;
                sendModifierKey(index, true);
                break;
        }
    } else {
        m_doubleTapTimer[index] =
            m_timers.schedule(kDoubleTapWindow, [this, index] { m_doubleTapTimer[index].reset(); });
        const bool wasOff = state == ModifierOff;
        // A single tap flips the state. Off becomes OneShot and sends the key down. OneShot or
        // Locked becomes Off and sends it up.
        state = wasOff ? ModifierOneShot : ModifierOff;
        sendModifierKey(index, wasOff);
    }
    notify();
}

void ToolbarHandler::clearNonStickyModifiers() {
    for (int i = 0; i < kModifierCount; ++i)
        if (m_modifiers[i] == ModifierOneShot) {
            m_modifiers[i] = ModifierOff;
            sendModifierKey(i, false);
        }
}

void ToolbarHandler::initializeEnabledToolbarItems(bool controlsEnabled, bool settingsAvailable) {
    m_optionsEnabled = settingsAvailable;
    m_controlsEnabled = controlsEnabled;
    notify();
}

void ToolbarHandler::done() {
    m_actions.closeSession();
}

void ToolbarHandler::toggleModbarView() {
    m_isModbarVisible = !m_isModbarVisible;
    notify();
}

void ToolbarHandler::toggleOptionsHighlight() {
    // While the settings are open the button is already lit, so a press changes nothing.
    if (!m_optionsVisible) {
        m_optionsPressed = true;
        notify();
    }
}

void ToolbarHandler::toggleOptions() {
    m_optionsPressed = false;
    m_optionsVisible = !m_optionsVisible;
    if (m_optionsVisible) {
        // The keyboard is hidden before the settings are shown over the screen.
        if (m_actions.isKeyboardVisible())
            m_actions.setKeyboardHidden(true);
        m_actions.showSettings();
    } else {
        m_actions.hideSettings();
        // The settings may have changed the record, so the control items follow its value as it is
        // now.
        m_controlsEnabled = m_actions.controlsEnabled();
    }
    notify();
}

void ToolbarHandler::notify() {
    if (m_changed)
        m_changed();
}

}  // namespace pellam
