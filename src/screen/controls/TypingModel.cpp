/*
 * Turns every change to the invisible field's text into keys by comparing its character count with
 * the count seen last: missing characters become Backspace presses, added ones become typed keys,
 * and a newline becomes Enter. Alongside, it keeps the echo of what was typed, upper-cased while
 * the shift modifier is on. keyboardShown resets the count to the filler, and isRotating makes the
 * next change be skipped without moving the count. The helpers switch between UTF-16 units and
 * code points, so a surrogate pair counts as one character everywhere.
 */
#include "screen/controls/TypingModel.h"

#include <vector>

#include "screen/input/KeyText.h"
#include "screen/input/KeyboardHandler.h"
#include "screen/input/ModifierKeys.h"

namespace pellam {

namespace {

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The characters of a UTF-16 text; a lone surrogate half counts as a character of its own.
std::vector<char32_t> charactersOf(std::u16string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

std::string utf8Of(char32_t cp) {
    std::string out;
    appendUtf8(out, cp);
    return out;
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // This is the inverse of the pairing in charactersOf; code points below 0x10000 take a
        // single unit.
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

void removeLastCharacter(std::u16string& text) {
    if (text.empty())
        return;
    // A whole pair is removed as one character; a lone surrogate half goes on its own.
    const bool pair =
        text.size() >= 2 && isLowSurrogate(text.back()) && isHighSurrogate(text[text.size() - 2]);
    text.resize(text.size() - (pair ? 2 : 1));
}

// The upper-case form of one character (its simple mapping; unchanged when it has none).
char32_t upperCasedCharacter(char32_t cp) {
    const auto upper = firstCodePoint(upperCased(utf8Of(cp)));
    // When firstCodePoint yields nothing, the character stays as it is.
    return upper ? *upper : cp;
}

}  // namespace

TypingModel::TypingModel(KeyboardHandler& keyboard, const ModifierKeys* modifiers)
    : m_keyboard(keyboard), m_modifiers(modifiers) {}

std::u16string_view TypingModel::keyboardShown() {
    m_typedText.clear();
    // The count becomes seven, matching the filler that the field is given.
    m_lastKeyboardViewTextLength = kFiller.size();
    return kFiller;
}

std::optional<std::u16string> TypingModel::textViewDidChange(std::u16string_view text) {
    if (m_ignoreCount > 0) {
        // The count stays unchanged, so the change after this one is measured against the older
        // text and covers both.
        --m_ignoreCount;
        return std::nullopt;
    }
    const std::vector<char32_t> characters = charactersOf(text);
    std::size_t n = characters.size();
    const std::size_t l = m_lastKeyboardViewTextLength;
    std::optional<std::u16string> replacement;
    // With a count of 7 and 5 characters now, two Backspaces are sent. An empty field also gets
    // every remaining character deleted, then the filler back, and the count becomes the filler's
    // length.
    if (n == 0 || n < l) {
        for (std::size_t i = n; i < l; ++i) {
            m_keyboard.sendKey("Backspace", KeyPressDownUp);
            removeLastCharacter(m_typedText);
        }
        if (n == 0) {
            replacement = std::u16string(kFiller);
            n = kFiller.size();
        }
    } else if (n > l) {
        std::u16string echoed;
        // Only the count matters: the characters from position l onward are taken as the new ones.
        for (std::size_t i = l; i < n; ++i) {
            const char32_t c = characters[i];
            if (c == U'\n') {
                m_keyboard.sendKey("Enter", KeyPressDownUp);
                m_typedText.clear();
                // Enter clears the echo, including what this change added before the newline.
                echoed.clear();
                continue;
            }
            // The echo may be upper-cased, but the key sent is always the character as typed.
            appendUtf16(echoed, isShiftOn() ? upperCasedCharacter(c) : c);
            m_keyboard.sendKeyboardKey(utf8Of(c));
        }
        m_typedText += echoed;
    }
    m_lastKeyboardViewTextLength = n;
    return replacement;
}

std::u16string TypingModel::elidedEcho(std::u16string_view typed,
                                       const std::function<bool(std::u16string_view)>& fits) {
    std::u16string shown(typed);
    // Leading characters are dropped one at a time until the text fits: for "abcdef" and room for
    // four units, this tries "…abcdef", "…bcdef", "…cdef" and stops at "…def".
    for (std::size_t start = 0; !fits(shown) && start < typed.size(); ++start) {
        if (isLowSurrogate(typed[start]))
            continue;  // never start inside a character
        shown = u"\u2026" + std::u16string(typed.substr(start));
    }
    // The last tail tried has a single character; when even that is too wide, the ellipsis is
    // shown alone.
    if (!fits(shown))
        shown = u"\u2026";
    return shown;
}

void TypingModel::sendComposedText(std::u16string_view text) {
    // Unlike textViewDidChange, this neither updates the echo nor applies shift.
    for (char32_t c : charactersOf(text)) {
        if (c == U'\n')
            m_keyboard.sendKey("Enter", KeyPressDownUp);
        else
            m_keyboard.sendKeyboardKey(utf8Of(c));
    }
}

bool TypingModel::isShiftOn() const {
    // The modifier at index 0 is taken as shift; without modifiers, shift counts as off.
    return m_modifiers && m_modifiers->getModifierForIndex(0) != ModifierOff;
}

}  // namespace pellam
