// Every key sent to the remote computer goes through here. Keys are named by aliases ("Esc", "F5",
// "Copy", "ShowDesktop") or by the typed character itself: an alias maps to an X11 keysym, or to
// a sequence of presses and releases (a shortcut such as Ctrl+C) that depends on whether the
// remote computer is a Mac. Each press or release leaves as one key-event record.
//
// A character outside the Basic Multilingual Plane is sent as its whole code point (0x10000 and
// above), never as half of a UTF-16 pair; the protocol side splits it as its wire needs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/input/KeyTypePair.h"

namespace pellam {

class InputSink;
class ModifierKeys;

class KeyboardHandler {
public:
    // The sequences follow the record's computer type at this moment.
    explicit KeyboardHandler(InputSink& cc);
    KeyboardHandler(const KeyboardHandler&) = delete;
    KeyboardHandler& operator=(const KeyboardHandler&) = delete;

    // Takes the session's modifier keys; until then every modifier counts as off.
    void assignToolbar(ModifierKeys* toolbarHandler) { m_toolbarHandler = toolbarHandler; }

    // Plays an alias: its sequence, or else the alias (or character) as one key pressed and
    // released.
    void sendKeyAlias(std::string_view alias);
    // One key by alias or character; any key but a modifier releases the one-shot modifiers.
    void sendKey(std::string_view key, KeyPressType pressType);
    // A typed character, upper case while Shift is on.
    void sendKeyboardKey(std::string_view character);
    // The records themselves; nothing leaves while the record's controls are off.
    void sendKeyCode(uint32_t key, KeyPressType pressType);

    // The alias's keysym, else the code point of the text's first character; none for an empty or
    // malformed text.
    std::optional<uint32_t> getKeycodeForKey(std::string_view key) const;
    // The alias's sequence, or null.
    const std::vector<KeyTypePair>* getKeyTypeArrayForAlias(std::string_view alias) const;

private:
    bool isShiftOn() const;
    static bool isModifierKeysym(uint32_t key);

    InputSink& m_cc;
    ModifierKeys* m_toolbarHandler = nullptr;
    std::map<std::string, uint32_t, std::less<>> m_keycodes;
    std::map<std::string, std::vector<KeyTypePair>, std::less<>> m_keyTypeCodes;
};

}  // namespace pellam
