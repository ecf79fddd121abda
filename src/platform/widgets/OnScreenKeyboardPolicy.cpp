/*
 * Holds the keyboard decisions as plain logic. route() decides the way from the facts alone. The
 * other three methods keep whether a text field has the focus and the visibility asked last, and
 * each answers a value only when that visibility should change.
 */
#include "platform/widgets/OnScreenKeyboardPolicy.h"

#include <algorithm>

namespace pellam::platform {

namespace {

bool offers(const std::vector<std::string>& globals, const char* interface) {
    return std::find(globals.begin(), globals.end(), interface) != globals.end();
}

}  // namespace

OnScreenKeyboardPolicy::Route OnScreenKeyboardPolicy::route(const Facts& facts) {
    // "compose" is Qt's own fallback for dead keys, not an input method with a keyboard.
    if (!facts.inputMethodModule.empty() && facts.inputMethodModule != "compose")
        return Route::Toolkit;
    if (facts.platformName != "wayland")
        return Route::KeyboardService;
    // For example, Qt 6.4 gives false, while 6.7 and 7.0 give true.
    const bool speaksV1AndV3 = facts.qtMajor > 6 || (facts.qtMajor == 6 && facts.qtMinor >= 7);
    const std::vector<std::string>& globals = facts.compositorGlobals;
    const bool toolkitSpeaks = offers(globals, "zwp_text_input_manager_v2") ||
                               offers(globals, "qt_text_input_method_manager_v1") ||
                               (speaksV1AndV3 && (offers(globals, "zwp_text_input_manager_v3") ||
                                                  offers(globals, "zwp_text_input_manager_v1")));
    return toolkitSpeaks ? Route::Toolkit : Route::KeyboardService;
}

std::optional<bool> OnScreenKeyboardPolicy::focusChanged(bool textFieldFocused) {
    m_textFieldFocused = textFieldFocused;
    // With nothing asked yet, value_or gives false, so focusChanged(false) answers nothing: the
    // keyboard is never put away unless the program asked for it. A second focusChanged(true) also
    // answers nothing.
    if (textFieldFocused == m_asked.value_or(false))
        return std::nullopt;
    m_asked = textFieldFocused;
    return textFieldFocused;
}

std::optional<bool> OnScreenKeyboardPolicy::textFieldTapped() {
    if (!m_textFieldFocused)
        return std::nullopt;
    m_asked = true;
    return true;
}

std::optional<bool> OnScreenKeyboardPolicy::serviceAppeared() {
    // Forgetting the last ask makes a focused field ask for true again; with no focused field
    // nothing is asked.
    m_asked.reset();
    return focusChanged(m_textFieldFocused);
}

}  // namespace pellam::platform
