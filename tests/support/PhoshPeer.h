// A phone's shell for one test (tests/peers/phosh.sh): phosh on phoc with squeekboard, drawing
// into an Xvfb of 720x1440 at scale 2, in a session bus of its own; stopped by process id when the
// object goes. Clients run with env() added to their environment (Wayland, its runtime folder and
// the shell's session bus, no X display); taps go to the X display phoc draws into, keys through
// the compositor.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace pellam::test {

class PhoshPeer {
public:
    PhoshPeer() {
        using namespace std::chrono_literals;
        if (runCommand({"sh", script(), "start", m_dir.path()}, &m_output, 300s) == 0)
            std::istringstream(m_output) >> m_xvfb >> m_session >> m_display;
        std::ifstream env(m_dir.file("env"));
        for (std::string line; std::getline(env, line);) {
            if (line.find('=') != std::string::npos && line.rfind("export", 0) != 0)
                m_env.push_back(line);
        }
    }
    ~PhoshPeer() {
        if (m_xvfb > 0)
            runCommand({"sh", script(), "stop", std::to_string(m_session), std::to_string(m_xvfb)});
    }
    PhoshPeer(const PhoshPeer&) = delete;
    PhoshPeer& operator=(const PhoshPeer&) = delete;

    bool running() const { return m_xvfb > 0 && !m_env.empty(); }
    // What the script said: why the shell did not start, when it did not.
    const std::string& output() const { return m_output; }
    // The shell's folder: its home is home/ there.
    const std::string& dir() const { return m_dir.path(); }
    // XDG_RUNTIME_DIR, WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS of the shell, as NAME=VALUE.
    const std::vector<std::string>& env() const { return m_env; }
    std::string busAddress() const {
        for (const std::string& line : m_env) {
            if (line.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
                return line.substr(line.find('=') + 1);
        }
        return {};
    }
    // argv as a client of the shell: its status, and what it printed in *out.
    int run(std::vector<std::string> argv, std::string* out = nullptr) const {
        argv.insert(argv.begin(), m_env.begin(), m_env.end());
        argv.insert(argv.begin(), {"env", "-u", "DISPLAY"});
        return runCommand(argv, out);
    }
    // A tap at device pixels of the 720x1440 screen.
    void tap(int x, int y) const {
        runCommand({"env", "DISPLAY=" + m_display, "xdotool", "mousemove", std::to_string(x),
                    std::to_string(y), "click", "1"});
    }
    void type(const std::string& text) const { run({"wtype", text}); }
    // A picture of the whole screen into file (PNG); false when none could be taken.
    bool shot(const std::string& file) const {
        return runCommand({"sh", script(), "shot", m_dir.path(), file}) == 0;
    }

private:
    static std::string script() { return sourcePath("tests/peers/phosh.sh"); }

    TempDir m_dir;
    std::string m_output;
    int m_xvfb = -1;
    int m_session = -1;
    std::string m_display;
    std::vector<std::string> m_env;
};

}  // namespace pellam::test
