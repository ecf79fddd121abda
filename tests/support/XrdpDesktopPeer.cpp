/*
 * Drives tests/peers/xrdp-desktop.sh. Start gets the temporary folder and the security mode and
 * prints xrdp's pid and port, which are read only when the script exits 0. Stop gets that pid
 * back. The session's display and both logs are read as files from the same folder.
 */
#include "support/XrdpDesktopPeer.h"

#include <sstream>

namespace pellam::test {

XrdpDesktopPeer::XrdpDesktopPeer(Security security) {
    std::string out;
    if (runCommand({"sh", sourcePath("tests/peers/xrdp-desktop.sh"), "start", m_dir.path(),
                    security == Security::Negotiate ? "negotiate" : "rdp"},
                   &out, std::chrono::seconds(60)) == 0)
        std::istringstream(out) >> m_pid >> m_port;
}

XrdpDesktopPeer::~XrdpDesktopPeer() {
    if (m_pid > 0)
        runCommand(
            {"sh", sourcePath("tests/peers/xrdp-desktop.sh"), "stop", std::to_string(m_pid)});
}

std::string XrdpDesktopPeer::sessionDisplay() const {
    std::string display = readTextFile(m_dir.file("session/display"));
    // Trailing newlines and spaces are dropped so that the value can go straight into DISPLAY.
    while (!display.empty() && (display.back() == '\n' || display.back() == ' '))
        display.pop_back();
    return display;
}

std::string XrdpDesktopPeer::log() const {
    return readTextFile(m_dir.file("xrdp.log")) + readTextFile(m_dir.file("sesman.log"));
}

}  // namespace pellam::test
