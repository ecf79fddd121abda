// FreeRDP's shadow server on 127.0.0.1 for the length of a test (tests/peers/freerdp-shadow.sh): a
// second RDP server implementation, allowing one kind of security, started on a free port with a
// display of its own and stopped by its process id.
#pragma once

#include <string>

#include "support/TestSupport.h"

namespace pellam::test {

class ShadowPeer {
public:
    // The one security the server allows: standard RDP security, TLS, or NLA.
    enum class Security { Rdp, Tls, Nla };

    explicit ShadowPeer(Security security);
    ~ShadowPeer();
    ShadowPeer(const ShadowPeer&) = delete;
    ShadowPeer& operator=(const ShadowPeer&) = delete;

    // 0 when the server did not start.
    int port() const { return m_port; }
    // The server's output so far.
    std::string log() const;

private:
    TempDir m_dir;
    int m_pid = -1;
    int m_port = 0;
};

}  // namespace pellam::test
