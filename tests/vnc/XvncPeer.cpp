/*
 * Launches Xvnc on a free display number and loopback port, with the caller's security arguments
 * appended after the fixed ones. It then waits up to ten seconds for the port to listen and paints
 * the root window with xsetroot's grid pattern. start returns true only if each step succeeds, and
 * the server's log goes to xvnc.log in the object's temporary directory.
 */
#include "XvncPeer.h"

namespace pellam::test {

bool XvncPeer::start(const std::vector<std::string>& security) {
    m_display = freeXDisplay();
    m_port = freeLoopbackPort();
    // The port is taken before the display is checked, so port() holds a value even when start
    // fails here.
    if (m_display < 0)
        return false;
    std::vector<std::string> argv = {"Xvnc",
                                     ":" + std::to_string(m_display),
                                     "-rfbport",
                                     std::to_string(m_port),
                                     "-localhost",
                                     "-UseIPv6=0",
                                     "-nolisten",
                                     "tcp",
                                     "-geometry",
                                     "211x133",
                                     "-depth",
                                     "24",
                                     "-AlwaysShared",
                                     "-SendCutText=0",
                                     "-AcceptCutText=0"};
    argv.insert(argv.end(), security.begin(), security.end());
    if (!m_server.start(argv, m_dir.file("xvnc.log")) ||
        !waitForListening(m_port, std::chrono::seconds(10)))
        return false;
    const std::string display = "DISPLAY=:" + std::to_string(m_display);
    // DISPLAY is set through env so that xsetroot draws on this server's display.
    return runCommand({"env", display, "xsetroot", "-mod", "7", "5", "-fg", "#e0c020", "-bg",
                       "#203060"}) == 0;
}

}  // namespace pellam::test
