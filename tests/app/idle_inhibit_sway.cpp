// The program keeps the screen on during a session by Wayland's idle-inhibit protocol, as a
// compositor that offers it sees it. As a client of sway (tests/peers/sway.sh run starts sway and
// runs this test, which starts the program), the program opens a session to a private xrdp from a
// launch URL, and sway's IPC shows an active idle inhibitor on the program's window (its view's
// "inhibit_idle") while the session is open, and none once the computer has ended the session. The
// program runs without a session bus, so Wayland is the one way it has, and its log says that this
// way keeps the screen on.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/ProgramConfig.h"
#include "platform/system/RunLoop.h"
#include "shell/tabs/ServerListController.h"
#include "support/XrdpPeer.h"

namespace pellam::test {
namespace {

// A guard against a hang, not a margin: every wait below ends on the state it waits for.
bool waitFor(const std::function<bool()>& done) {
    return platform::runLoopUntil(done, platform::Millis(200), platform::Millis(180'000));
}

// sway's tree of outputs, workspaces and views; nothing when its IPC did not answer.
std::optional<QJsonObject> swayTree() {
    std::string out;
    if (runCommand({"swaymsg", "--raw", "--type", "get_tree"}, &out) != 0)
        return std::nullopt;
    const QJsonDocument tree = QJsonDocument::fromJson(QByteArray::fromStdString(out));
    if (!tree.isObject())
        return std::nullopt;
    return tree.object();
}

// The "inhibit_idle" of the view of the client process pid in the tree below node; nothing when
// no view there is that process's.
std::optional<bool> inhibitsIdle(const QJsonObject& node, pid_t pid) {
    if (node.value(QStringLiteral("pid")).toInteger(-1) == pid)
        return node.value(QStringLiteral("inhibit_idle")).toBool();
    for (const QLatin1String children : {QLatin1String("nodes"), QLatin1String("floating_nodes")}) {
        for (const QJsonValue child : node.value(children).toArray()) {
            if (const std::optional<bool> found = inhibitsIdle(child.toObject(), pid))
                return found;
        }
    }
    return std::nullopt;
}

TEST(IdleInhibitSway, TheSessionWindowHoldsTheCompositorAwakeWhileTheSessionIsOpen) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("SWAYSOCK"))
        << "runs as a client of tests/peers/sway.sh run";
    ASSERT_TRUE(swayTree()) << "sway's IPC does not answer";
    auto xrdp = std::make_unique<XrdpPeer>();
    ASSERT_GT(xrdp->port(), 0);
    const ProgramConfig config(
        {manualComputer(QStringLiteral("Office"), QStringLiteral("127.0.0.1"), xrdp->port())},
        ServerListController::ManualTab);
    const TempDir logs;
    std::vector<std::string> argv{
        "env", "QT_QPA_PLATFORM=wayland",
        "DBUS_SESSION_BUS_ADDRESS=disabled:", "PELLAM_CONFIG_DIR=" + config.path()};
    const std::vector<std::string> command = ownProgram(PELLAM_PROGRAM);
    argv.insert(argv.end(), command.begin(), command.end());
    argv.push_back("pellam://127.0.0.1?name=Office");
    ChildProcess program;
    ASSERT_TRUE(program.start(argv, logs.file("pellam.log")));
    const auto log = [&] { return readTextFile(logs.file("pellam.log")); };
    const auto logHas = [&](const char* text) { return log().find(text) != std::string::npos; };
    // Reads the program's view from sway into inhibiting (its "inhibit_idle", nothing while the
    // program has no view); false when sway's IPC did not answer.
    std::optional<bool> inhibiting;
    const auto readView = [&] {
        const std::optional<QJsonObject> tree = swayTree();
        inhibiting = tree ? inhibitsIdle(*tree, program.pid()) : std::nullopt;
        return tree.has_value();
    };

    ASSERT_TRUE(waitFor([&] {
        return logHas("the session's first picture has come") || !program.isRunning();
    })) << log();
    ASSERT_TRUE(program.isRunning()) << log();
    EXPECT_TRUE(waitFor([&] {
        return logHas("during sessions the screen is kept on by") ||
               logHas("nothing keeps the screen on during sessions");
    })) << log();
    EXPECT_TRUE(logHas("during sessions the screen is kept on by Wayland idle-inhibit")) << log();
    waitFor([&] { return (readView() && inhibiting == true) || !program.isRunning(); });
    EXPECT_EQ(true, inhibiting) << "sway's view of the program's window\n" << log();

    // The computer ends the session: the inhibitor goes, whether the window stays or not.
    xrdp.reset();
    EXPECT_TRUE(waitFor([&] { return readView() && inhibiting != true; })) << log();
    EXPECT_TRUE(program.isRunning()) << log();
}

}  // namespace
}  // namespace pellam::test
