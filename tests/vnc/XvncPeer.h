// Xvnc (TigerVNC) on a free loopback port and display, showing a fixed picture: a plaid of thin
// lines over a solid background, so solid areas and many small details. Stopped with the object.
#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace pellam::test {

class XvncPeer {
public:
    // Starts Xvnc with the given security arguments and paints the picture on its root window.
    bool start(const std::vector<std::string>& security);
    int port() const { return m_port; }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    ChildProcess m_server;
    int m_display = -1;
    int m_port = 0;
};

}  // namespace pellam::test
