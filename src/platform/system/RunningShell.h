// What the program's window is shown by, as far as the window's look depends on it: a phone's shell
// or a desktop's, on Wayland or not. A phone shell says what it is in the session's environment:
// Phosh names itself in XDG_CURRENT_DESKTOP ("Phosh:GNOME"), Plasma Mobile announces a phone in
// PLASMA_PLATFORM ("phone:handset"). Plain logic over those facts, so the rules are tested without
// a screen; current() reads them from the running program.
#pragma once

#include <string>
#include <utility>

namespace pellam::platform {

class RunningShell {
public:
    struct Facts {
        std::string platformName;    // Qt's platform plugin: "wayland", "xcb", "offscreen", ...
        std::string currentDesktop;  // XDG_CURRENT_DESKTOP: desktop names separated by ':'
        std::string plasmaPlatform;  // PLASMA_PLATFORM: form factors separated by ':'
    };

    explicit RunningShell(Facts facts) : m_facts(std::move(facts)) {}
    // The running program's facts (after the QGuiApplication is made).
    static RunningShell current();

    const Facts& facts() const { return m_facts; }
    bool isWayland() const { return m_facts.platformName == "wayland"; }
    // Phosh or Plasma Mobile: every window fills the screen and the shell has its own gestures to
    // switch and close them.
    bool isPhoneShell() const;
    // The window is drawn without a title bar. Only a phone shell on Wayland: there the program
    // draws its own title bar when the compositor draws none (phoc answers client-side), which a
    // phone app has not. A desktop compositor that draws none (weston) keeps the program's title
    // bar, the window's one way to be moved and closed; under X the window manager decides.
    bool wantsUndecoratedWindows() const { return isWayland() && isPhoneShell(); }

private:
    Facts m_facts;
};

}  // namespace pellam::platform
