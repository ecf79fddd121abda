// A private X display for the length of a test or bench (tests/peers/xdisplay.sh): Xvfb on a free
// display number with a phone's window manager, stopped by process id. The display's server also
// keeps its screen in a file (screenFile()), so a reader sees what is on the screen without being
// an X client of its own.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "support/TestSupport.h"

namespace pellam::test {

class XDisplay {
public:
    explicit XDisplay(int width = 480, int height = 854);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool running() const { return m_xvfb > 0; }
    const std::string& startOutput() const { return m_out; }
    // ":N", for DISPLAY.
    const std::string& display() const { return m_display; }
    // The screen as an X window dump (XWD, ZPixmap), kept current by the display's server.
    std::string screenFile() const { return m_dir.file("Xvfb_screen0"); }

    // The window the window manager shows for pid; empty while there is none.
    std::string windowOf(pid_t pid) const;
    // Asks the window to close, as its close button does.
    bool close(const std::string& window) const;
    bool click(int x, int y) const;
    // Runs an X client on this display; its exit status, -1 when it did not end in time.
    int run(std::vector<std::string> argv, std::string* out = nullptr) const;
    // A file in the display's own folder.
    std::string file(const std::string& name) const { return m_dir.file(name); }

private:
    TempDir m_dir;
    std::string m_out;
    int m_xvfb = -1;
    int m_wm = -1;
    std::string m_display;
};

}  // namespace pellam::test
