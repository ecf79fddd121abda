// A private xrdp on 127.0.0.1 for the length of a test (tests/peers/xrdp.sh): started on a free
// port in a folder of its own, stopped by its process id.
#pragma once

#include <string>

#include "support/TestSupport.h"

namespace pellam::test {

class XrdpPeer {
public:
    // xrdp's crypt_level: at Low only what the client sends is encrypted, so that a relay can
    // read the server's PDUs.
    enum class Crypt { High, Low };

    // bulkCompression: xrdp's bulk_compression setting.
    explicit XrdpPeer(bool bulkCompression = true, Crypt crypt = Crypt::High);
    ~XrdpPeer();
    XrdpPeer(const XrdpPeer&) = delete;
    XrdpPeer& operator=(const XrdpPeer&) = delete;

    // 0 when xrdp did not start.
    int port() const { return m_port; }
    // xrdp's log so far.
    std::string log() const;

private:
    TempDir m_dir;
    int m_pid = -1;
    int m_port = 0;
};

}  // namespace pellam::test
