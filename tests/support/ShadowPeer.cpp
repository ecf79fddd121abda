/*
 * Runs FreeRDP's shadow server through its peer script, naming the allowed security in lowercase
 * for the script. The constructor reads the server's pid and port from the script's output. The
 * destructor stops the server only when a pid was read, and log() reads shadow.out in the object's
 * folder.
 */
#include "support/ShadowPeer.h"

#include <sstream>

namespace pellam::test {

namespace {

const char* nameOf(ShadowPeer::Security security) {
    switch (security) {
        case ShadowPeer::Security::Rdp:
            return "rdp";
        case ShadowPeer::Security::Tls:
            return "tls";
        case ShadowPeer::Security::Nla:
            return "nla";
    }
    return "rdp";
}

}  // namespace

ShadowPeer::ShadowPeer(Security security) {
    std::string out;
    // A failed or timed-out start parses nothing, so port() stays 0 and no stop is run.
    if (runCommand({"sh", sourcePath("tests/peers/freerdp-shadow.sh"), "start", m_dir.path(),
                    nameOf(security)},
                   &out, std::chrono::seconds(60)) == 0)
        std::istringstream(out) >> m_pid >> m_port;
}

ShadowPeer::~ShadowPeer() {
    if (m_pid > 0)
        runCommand(
            {"sh", sourcePath("tests/peers/freerdp-shadow.sh"), "stop", std::to_string(m_pid)});
}

std::string ShadowPeer::log() const {
    return readTextFile(m_dir.file("shadow.out"));
}

}  // namespace pellam::test
