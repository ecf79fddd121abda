// The window goes without a title bar under a phone's shell on Wayland only: there the program
// would draw its own (phoc answers client-side) where a phone app has none. A desktop compositor
// that draws none keeps the program's title bar, and under X the window manager decides.
#include <gtest/gtest.h>

#include "platform/system/RunningShell.h"

using pellam::platform::RunningShell;

TEST(RunningShell, TitleBarsGoOnlyUnderAPhoneShellOnWayland) {
    const struct {
        const char* why;
        RunningShell::Facts facts;
        bool phone;
        bool undecorated;
    } kCases[] = {
        {"Phosh names itself in its session", {"wayland", "Phosh:GNOME", ""}, true, true},
        {"whatever the case and the place in the list", {"wayland", "gnome:phosh", ""}, true, true},
        {"Plasma Mobile announces a phone", {"wayland", "KDE", "phone:handset"}, true, true},
        {"Plasma on a desktop", {"wayland", "KDE", ""}, false, false},
        {"Plasma on a tablet is no phone", {"wayland", "KDE", "tablet"}, false, false},
        {"GNOME draws no title bars: the program keeps its own",
         {"wayland", "GNOME", ""},
         false,
         false},
        {"weston names nothing", {"wayland", "", ""}, false, false},
        {"a name that only begins like Phosh", {"wayland", "Phoshy", ""}, false, false},
        {"an X client under Phosh: Xwayland's window manager decides",
         {"xcb", "Phosh:GNOME", ""},
         true,
         false},
        {"X with a phone's window manager", {"xcb", "", ""}, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const RunningShell shell(c.facts);
        EXPECT_EQ(c.phone, shell.isPhoneShell());
        EXPECT_EQ(c.undecorated, shell.wantsUndecoratedWindows());
    }
}
