// The program as a user starts it, on an X display under a phone's window manager
// (tests/peers/xdisplay.sh), shows the remote screen: given a launch URL of a saved computer, a
// private xrdp (tests/peers/xrdp.sh, standard RDP security), the display's own screen (the X
// server's screen file, read without being an X client) comes to show xrdp's login screen, its
// blue-green background and its grey dialog. In a tree built for another processor the program
// runs under the tests' emulator, so this is the check that the program itself works there.
#include <gtest/gtest.h>

#include "core/ProgramConfig.h"
#include "platform/system/RunLoop.h"
#include "shell/tabs/ServerListController.h"
#include "support/ScreenFile.h"
#include "support/XDisplay.h"
#include "support/XrdpPeer.h"

namespace pellam::test {
namespace {

// Shares of the screen in xrdp's login background (0x009CB5) and in its dialog's grey, in 15-,
// 16- and 24-bit colour alike.
struct LoginScreenShares {
    double background = 0;
    double dialog = 0;
};

LoginScreenShares sharesOf(const ScreenFile& screen) {
    const auto near = [](uint32_t pixel, uint32_t wanted) {
        for (int shift : {16, 8, 0}) {
            const int got = static_cast<int>(pixel >> shift & 0xFF);
            const int want = static_cast<int>(wanted >> shift & 0xFF);
            if (std::abs(got - want) > 8)
                return false;
        }
        return true;
    };
    long background = 0, dialog = 0, sampled = 0;
    for (uint32_t y = 0; y < screen.height(); y += 4) {
        for (uint32_t x = 0; x < screen.width(); x += 4, ++sampled) {
            const uint32_t pixel = screen.pixel(x, y);
            background += near(pixel, 0x009CB5);
            dialog += near(pixel, 0xDEDEDE);
        }
    }
    if (sampled == 0)
        return {};
    return {static_cast<double>(background) / sampled, static_cast<double>(dialog) / sampled};
}

TEST(ProgramXrdpScreen, TheScreenShowsTheRemoteLoginScreen) {
    XDisplay display;
    ASSERT_TRUE(display.running()) << display.startOutput();
    XrdpPeer xrdp;
    ASSERT_GT(xrdp.port(), 0);
    const ProgramConfig config(
        {manualComputer(QStringLiteral("Office"), QStringLiteral("127.0.0.1"), xrdp.port())},
        ServerListController::ManualTab);
    TempDir runtime;
    // No session bus: nothing of this test needs one, and the program does not start one.
    std::vector<std::string> argv{"env",
                                  "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                  "QT_QPA_PLATFORM=xcb",
                                  "DISPLAY=" + display.display(),
                                  "PELLAM_CONFIG_DIR=" + config.path(),
                                  "XDG_RUNTIME_DIR=" + runtime.path()};
    const std::vector<std::string> command = ownProgram(PELLAM_PROGRAM);
    argv.insert(argv.end(), command.begin(), command.end());
    argv.push_back("pellam://127.0.0.1?name=Office");
    ChildProcess program;
    ASSERT_TRUE(program.start(argv, runtime.file("pellam.log")));

    // A phone's 480 x 854 screen shows the 800 x 600 desktop across its width, about 40% of it;
    // the background takes most of that, the dialog a fifth.
    const ScreenFile screen(display.screenFile());
    ASSERT_TRUE(screen.readable());
    LoginScreenShares shares;
    const bool shown = platform::runLoopUntil(
        [&] {
            shares = sharesOf(screen);
            return (shares.background > 0.15 && shares.dialog > 0.02) || !program.isRunning();
        },
        platform::Millis(200), platform::Millis(180'000));
    EXPECT_TRUE(shown && program.isRunning())
        << "background " << shares.background << ", dialog " << shares.dialog << "\n"
        << readTextFile(runtime.file("pellam.log")) << xrdp.log();
}

}  // namespace
}  // namespace pellam::test
