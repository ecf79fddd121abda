/*
 * Wraps tests/peers/xdisplay.sh. The constructor runs its start verb in a fresh temporary folder
 * and reads three values from its output: Xvfb's pid, the window manager's pid and the display
 * name. The destructor runs stop with both pids. Every X client goes through run(), which prefixes
 * "env DISPLAY=…" so the child talks to this display alone.
 */
#include "support/XDisplay.h"

#include <chrono>
#include <sstream>

namespace pellam::test {

using namespace std::chrono_literals;

XDisplay::XDisplay(int width, int height) {
    // The fields are filled only on exit status 0. Otherwise m_xvfb stays -1, running() is false
    // and the destructor runs nothing.
    if (runCommand({"sh", sourcePath("tests/peers/xdisplay.sh"), "start", m_dir.path(),
                    std::to_string(width), std::to_string(height)},
                   &m_out, 30s) == 0)
        std::istringstream(m_out) >> m_xvfb >> m_wm >> m_display;
}

XDisplay::~XDisplay() {
    if (m_xvfb > 0)
        runCommand({"sh", sourcePath("tests/peers/xdisplay.sh"), "stop", std::to_string(m_wm),
                    std::to_string(m_xvfb)});
}

std::string XDisplay::windowOf(pid_t pid) const {
    std::string list;
    // wmctrl -lp prints one window per line: id, desktop, owning pid, then more. A failed run
    // leaves the list empty, and so the answer.
    run({"wmctrl", "-lp"}, &list);
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string window, desktop;
        pid_t owner = 0;
        // A line whose third field is not a number fails extraction and is skipped. The first
        // window owned by pid wins.
        if (fields >> window >> desktop >> owner && owner == pid)
            return window;
    }
    return {};
}

bool XDisplay::close(const std::string& window) const {
    return run({"wmctrl", "-i", "-c", window}) == 0;
}

bool XDisplay::click(int x, int y) const {
    return run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}) == 0;
}

int XDisplay::run(std::vector<std::string> argv, std::string* out) const {
    // env sets DISPLAY for the child only, so the test process's own environment is left as it is.
    argv.insert(argv.begin(), {"env", "DISPLAY=" + m_display});
    return runCommand(argv, out, 10s);
}

}  // namespace pellam::test
