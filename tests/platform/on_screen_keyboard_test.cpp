// Who brings the phone's keyboard up for a text field, and when the program asks for it: the
// toolkit where it speaks a text-input protocol the compositor offers (or an input method is named
// for it), the program through the keyboard's own service otherwise; shown with a text field's
// focus and again at a tap on it, put away with the focus gone, never put away when the program
// did not bring it up, and asked again when the service comes (back).
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/widgets/OnScreenKeyboardPolicy.h"

using pellam::platform::OnScreenKeyboardPolicy;
using Route = OnScreenKeyboardPolicy::Route;

TEST(OnScreenKeyboard, TheToolkitWhereItSpeaksTheShellsProtocolTheServiceElsewhere) {
    const std::vector<std::string> phoc = {"wl_seat", "zwp_text_input_manager_v3",
                                           "zwp_input_method_manager_v2"};
    const std::vector<std::string> kwin = {"wl_seat", "zwp_text_input_manager_v2",
                                           "zwp_text_input_manager_v3"};
    const struct {
        const char* why;
        OnScreenKeyboardPolicy::Facts facts;
        Route route;
    } kCases[] = {
        {"Phosh with Debian 12's Qt 6.4: only v3, which it does not speak",
         {"wayland", "", phoc, 6, 4},
         Route::KeyboardService},
        {"Phosh with a Qt that speaks v3", {"wayland", "", phoc, 6, 7}, Route::Toolkit},
        {"Qt 7 speaks it too", {"wayland", "", phoc, 7, 0}, Route::Toolkit},
        {"Plasma Mobile's KWin offers v2", {"wayland", "", kwin, 6, 4}, Route::Toolkit},
        {"Qt's own text-input-method protocol",
         {"wayland", "", {"qt_text_input_method_manager_v1"}, 6, 4},
         Route::Toolkit},
        {"a compositor that offers none, or did not answer",
         {"wayland", "", {}, 6, 4},
         Route::KeyboardService},
        {"an input method named for the toolkit",
         {"wayland", "maliit", phoc, 6, 4},
         Route::Toolkit},
        {"Qt's dead-key fallback is no input method",
         {"wayland", "compose", phoc, 6, 4},
         Route::KeyboardService},
        {"an X client (Xwayland under Phosh) reaches no phone keyboard",
         {"xcb", "", {}, 6, 4},
         Route::KeyboardService},
        {"an X client with ibus", {"xcb", "ibus", {}, 6, 4}, Route::Toolkit},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.route, OnScreenKeyboardPolicy::route(c.facts));
    }
}

TEST(OnScreenKeyboard, AskedForWithATextFieldPutAwayWithoutOne) {
    OnScreenKeyboardPolicy keyboard;
    EXPECT_EQ(std::nullopt, keyboard.focusChanged(false)) << "not the program's to put away";
    EXPECT_EQ(std::nullopt, keyboard.textFieldTapped()) << "a tap elsewhere than on a field";
    EXPECT_EQ(true, keyboard.focusChanged(true));
    EXPECT_EQ(std::nullopt, keyboard.focusChanged(true)) << "the next field: it is up already";
    EXPECT_EQ(true, keyboard.textFieldTapped()) << "its own button may have put it away";
    EXPECT_EQ(false, keyboard.focusChanged(false));
    EXPECT_EQ(std::nullopt, keyboard.focusChanged(false));

    // The service comes while a field has the focus, and comes back after it went.
    OnScreenKeyboardPolicy early;
    early.focusChanged(true);
    EXPECT_EQ(true, early.serviceAppeared());
    EXPECT_EQ(true, early.serviceAppeared()) << "a service that came back knows nothing";
    early.focusChanged(false);
    EXPECT_EQ(std::nullopt, early.serviceAppeared()) << "no field: nothing to ask";
}
