// A private xrdp with its session manager on 127.0.0.1 for the length of a test
// (tests/peers/xrdp-desktop.sh): a client that signs in as the test user gets a whole Xvnc
// desktop session with the clipboard channel. Stopped, with its sessions, by process id. It speaks
// standard RDP security only, or (Security::Negotiate) also TLS to a client that asks for it.
#pragma once

#include <string>

#include "support/TestSupport.h"

namespace pellam::test {

class XrdpDesktopPeer {
public:
    static constexpr const char* kUser = "rdptest";
    static constexpr const char* kPassword = "Rdp-Test-Pw1";
    // What an X client of the session needs besides DISPLAY: the test user's X authority.
    static constexpr const char* kXAuthority = "XAUTHORITY=/home/rdptest/.Xauthority";

    enum class Security { Rdp, Negotiate };

    explicit XrdpDesktopPeer(Security security = Security::Rdp);
    ~XrdpDesktopPeer();
    XrdpDesktopPeer(const XrdpDesktopPeer&) = delete;
    XrdpDesktopPeer& operator=(const XrdpDesktopPeer&) = delete;

    // 0 when xrdp did not start.
    int port() const { return m_port; }
    // The X display of the session (":50.0"), empty until a session has started its desktop.
    std::string sessionDisplay() const;
    // xrdp's and the session manager's logs so far.
    std::string log() const;

private:
    TempDir m_dir;
    int m_pid = -1;
    int m_port = 0;
};

}  // namespace pellam::test
