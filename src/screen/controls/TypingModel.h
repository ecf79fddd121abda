// The typing side of the keyboard handler: the on-screen keyboard types into an invisible text
// field, and every change of that field's text becomes keys on the remote computer. Characters
// added are typed keys; characters removed are Backspace presses. The field starts with seven
// filler characters and gets them back whenever it runs empty, so a deletion always registers.
// The echo of what was typed and the compose box's Send are here too. Texts are UTF-16, as the
// text widgets hold them; lengths count characters, so a character made of two UTF-16 units is
// one key and one Backspace.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pellam {

class KeyboardHandler;
class ModifierKeys;

class TypingModel {
public:
    static constexpr std::u16string_view kFiller = u"iiiiiii";

    TypingModel(KeyboardHandler& keyboard, const ModifierKeys* modifiers);
    TypingModel(const TypingModel&) = delete;
    TypingModel& operator=(const TypingModel&) = delete;

    // The keyboard was toggled or the text toolbar moved: the next text change is held back and
    // handled together with the one after it.
    void isRotating() { m_ignoreCount = 1; }
    // The keyboard came up: the echo is cleared; the field's text is to become the filler.
    std::u16string_view keyboardShown();
    // The invisible field's text changed to text. Answers the text the field is to take instead
    // (the filler, when it ran empty).
    std::optional<std::u16string> textViewDidChange(std::u16string_view text);

    // The echo: what was typed since it was last cleared.
    const std::u16string& typedText() const { return m_typedText; }
    void clearDisplayedText() { m_typedText.clear(); }
    // The echo as shown: the typed text, or while it does not fit, an ellipsis and the longest
    // tail that fits (the ellipsis alone at worst).
    static std::u16string elidedEcho(std::u16string_view typed,
                                     const std::function<bool(std::u16string_view)>& fits);

    // The compose box's Send: each character typed, a newline as Enter.
    void sendComposedText(std::u16string_view text);

private:
    bool isShiftOn() const;

    KeyboardHandler& m_keyboard;
    const ModifierKeys* m_modifiers;
    int m_ignoreCount = 0;
    std::size_t m_lastKeyboardViewTextLength = 0;  // characters
    std::u16string m_typedText;
};

}  // namespace pellam
