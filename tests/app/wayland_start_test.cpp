// The program needs no X server: under a private weston with its headless backend
// (tests/peers/weston.sh) and Qt's Wayland platform it starts and shows its lists, seen in a
// picture of the compositor's screen.
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include <QImage>

#include "platform/system/RunLoop.h"
#include "support/TestSupport.h"

namespace pellam::test {
namespace {

// A weston of the test's own, stopped by its process id.
class Weston {
public:
    Weston() {
        if (runCommand({"sh", sourcePath("tests/peers/weston.sh"), "start", m_dir.path()}, &m_out,
                       std::chrono::seconds(30)) == 0)
            std::istringstream(m_out) >> m_pid;
    }
    ~Weston() {
        if (m_pid > 0)
            runCommand({"sh", sourcePath("tests/peers/weston.sh"), "stop", std::to_string(m_pid)});
    }
    bool running() const { return m_pid > 0; }
    const std::string& startOutput() const { return m_out; }
    std::string runtimeDir() const { return m_dir.file("run"); }
    // A picture of the whole screen; null when none could be taken.
    QImage screenshot() const {
        const std::string file = m_dir.file("screen.png");
        if (runCommand({"sh", sourcePath("tests/peers/weston.sh"), "shot", m_dir.path(), file}) !=
            0)
            return {};
        return QImage(QString::fromStdString(file));
    }

private:
    TempDir m_dir;
    std::string m_out;
    int m_pid = -1;
};

// Pixels of the lists' white background; the compositor's own desktop has none.
int whitePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xffffff) == 0xffffff;
    return count;
}

TEST(WaylandStart, ShowsTheListsUnderWestonWithoutX) {
    Weston weston;
    if (!weston.running())
        GTEST_SKIP() << "weston cannot start here: " << weston.startOutput();
    TempDir config;
    TempDir logs;
    ChildProcess program;
    // env makes sure of the variables (ChildProcess adds to the inherited ones); without DISPLAY
    // there is no X server to fall back to.
    std::vector<std::string> argv{"env",
                                  "-u",
                                  "DISPLAY",
                                  "QT_QPA_PLATFORM=wayland",
                                  "WAYLAND_DISPLAY=wl-test",
                                  "XDG_RUNTIME_DIR=" + weston.runtimeDir(),
                                  "PELLAM_CONFIG_DIR=" + config.path()};
    const std::vector<std::string> command = ownProgram(PELLAM_PROGRAM);
    argv.insert(argv.end(), command.begin(), command.end());
    ASSERT_TRUE(program.start(argv, logs.file("pellam.log")));
    // The lists fill most of the 400 x 760 window with white.
    QImage screen;
    const bool shown = platform::runLoopUntil(
        [&] {
            screen = weston.screenshot();
            return !program.isRunning() || (!screen.isNull() && whitePixels(screen) > 100'000);
        },
        platform::Millis(200), platform::Millis(30'000));
    std::ifstream log(logs.file("pellam.log"));
    const std::string output((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
    ASSERT_TRUE(program.isRunning()) << output;
    const int white = screen.isNull() ? -1 : whitePixels(screen);
    EXPECT_TRUE(shown) << "white pixels on screen: " << white << "\n" << output;
}

}  // namespace
}  // namespace pellam::test
