// The decisions of OnScreenKeyboard, as plain logic: who brings the on-screen keyboard up, and
// when the program asks for it.
//
// Who (route()): the toolkit, where it speaks a text-input protocol that the compositor offers, or
// where an input method is named for it (QT_IM_MODULE); otherwise the program, through the
// keyboard's own service on the session bus (squeekboard's sm.puri.OSK0 under Phosh). Qt 6 speaks
// text-input v2 and Qt's own text-input-method protocol, and v1 and v3 only from Qt 6.7; phoc
// offers v3 alone, so Debian 12's Qt 6.4 under Phosh takes the program's way, while KWin (Plasma
// Mobile) offers v2 as well and its keyboard follows the toolkit. Off Wayland (an X client on
// Xwayland) the toolkit reaches no phone keyboard.
//
// When (on the program's way): up when a text field takes the focus, and again when the focused
// field is tapped (the keyboard's own button may have put it away meanwhile); away when no text
// field has the focus, only if the program had asked for it (a keyboard that another program
// brought up is not the program's to put away).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pellam::platform {

class OnScreenKeyboardPolicy {
public:
    enum class Route { Toolkit, KeyboardService };

    struct Facts {
        std::string platformName;                    // Qt's platform plugin: "wayland", "xcb", ...
        std::string inputMethodModule;               // QT_IM_MODULE
        std::vector<std::string> compositorGlobals;  // on Wayland: the interfaces offered
        int qtMajor = 0;                             // the Qt the program runs with
        int qtMinor = 0;
    };

    static Route route(const Facts& facts);

    // Each answers the visibility to ask the keyboard service for, or nothing when what was
    // asked last stands.
    std::optional<bool> focusChanged(bool textFieldFocused);
    std::optional<bool> textFieldTapped();
    // The service came onto the bus (again): it knows nothing of what was asked before.
    std::optional<bool> serviceAppeared();

private:
    bool m_textFieldFocused = false;
    std::optional<bool> m_asked;
};

}  // namespace pellam::platform
