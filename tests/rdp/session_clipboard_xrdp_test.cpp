// The server's clipboard text on the desktop's clipboard, under real X servers: xrdp with a whole
// desktop session (tests/peers/xrdp-desktop.sh), text put on the session's X clipboard with xclip,
// and this program on a private Xvfb, whose clipboard another X client (xclip) reads back.
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "platform/storage/MemorySecretStore.h"
#include "session_test_rig.h"
#include "support/XrdpDesktopPeer.h"

namespace pellam {
namespace {

using test::runUntil;
using test::SessionRig;
using test::XrdpDesktopPeer;

// What the desktop's clipboard holds, as another X client of the program's display reads it. The
// program answers that client's request from its own event loop, which turns meanwhile.
std::string desktopClipboard(const test::TempDir& dir) {
    const std::string out = dir.file("clipboard-out");
    std::remove(out.c_str());
    test::ChildProcess reader;
    if (!reader.start({"xclip", "-selection", "clipboard", "-o"}, out))
        return {};
    runUntil([&] { return !reader.isRunning(); });
    return test::readTextFile(out);
}

TEST(SessionClipboard, TheServersTextReachesTheDesktopClipboard) {
    XrdpDesktopPeer xrdp;
    ASSERT_GT(xrdp.port(), 0) << "xrdp did not start";
    SessionRig rig;
    auto record = SessionRig::record(xrdp.port());
    record->setPassword(platform::Secret(XrdpDesktopPeer::kPassword));  // straight to the desktop
    rig.controller->connectToServer(record);
    ASSERT_TRUE(runUntil([&] {
        return rig.screens.has("reveal") || !rig.screens.alerts().empty();
    })) << rig.screens.joined()
        << xrdp.log();
    ASSERT_TRUE(runUntil([&] { return !xrdp.sessionDisplay().empty(); })) << xrdp.log();

    // Text put on the session's clipboard by an X client there: xclip stays in the foreground as
    // the selection's owner. The session's clipboard channel hears of a new owner only once it
    // watches the selection, which it starts on its own time as the session comes up: text put
    // there before is never announced. So until some text arrives, new text is offered now and
    // then, and any text offered may arrive.
    test::TempDir dir;
    test::ChildProcess owner;
    std::vector<std::string> offered;
    const auto offer = [&] {
        offered.push_back("pellam clipboard " + std::to_string(offered.size() + 1));
        std::ofstream(dir.file("offered")) << offered.back();
        owner = test::ChildProcess();
        owner.start({"xclip", "-display", xrdp.sessionDisplay(), "-quiet", "-selection",
                     "clipboard", "-i", dir.file("offered")},
                    dir.file("owner.log"), {XrdpDesktopPeer::kXAuthority});
    };
    std::string arrived;
    const auto offeredTextArrived = [&] {
        arrived = desktopClipboard(dir);
        return std::find(offered.begin(), offered.end(), arrived) != offered.end();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool ok = false;
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        offer();
        ok = platform::runLoopUntil(offeredTextArrived, platform::Millis(200),
                                    std::chrono::seconds(5));
    }
    EXPECT_TRUE(ok) << offered.size() << " texts offered; the desktop has \""
                    << QByteArray::fromStdString(arrived).toPercentEncoding(" ").toStdString()
                    << "\"\n"
                    << test::readTextFile(dir.file("owner.log")) << xrdp.log();
    EXPECT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();
    rig.controller->hideScreenView();
}

}  // namespace
}  // namespace pellam

// The program's display: a private Xvfb, started before the application connects to it.
int main(int argc, char** argv) {
    static pellam::test::TempDir config;
    setenv("PELLAM_CONFIG_DIR", config.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int display = pellam::test::freeXDisplay();
    pellam::test::ChildProcess xvfb;
    if (display < 0 || !xvfb.start({"Xvfb", ":" + std::to_string(display), "-screen", "0",
                                    "640x480x24", "-nolisten", "tcp"},
                                   config.file("xvfb.log")))
        return 1;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
    for (int i = 0; i < 200 && access(socket.c_str(), F_OK) != 0; ++i) usleep(50'000);
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    pellam::platform::SecretStore::setShared(
        std::make_unique<pellam::platform::MemorySecretStore>());
    return RUN_ALL_TESTS();
}
