/*
 * Runs tests/peers/xrdp.sh start with the folder, the compression flag and the crypt level, and
 * keeps the pid and port it prints on success. The destructor stops that pid, and log() reads
 * xrdp.log from the folder.
 */
#include "support/XrdpPeer.h"

#include <sstream>

namespace pellam::test {

XrdpPeer::XrdpPeer(bool bulkCompression, Crypt crypt) {
    std::string out;
    if (runCommand({"sh", sourcePath("tests/peers/xrdp.sh"), "start", m_dir.path(),
                    bulkCompression ? "true" : "false", crypt == Crypt::High ? "high" : "low"},
                   &out, std::chrono::seconds(30)) == 0)
        std::istringstream(out) >> m_pid >> m_port;
}

XrdpPeer::~XrdpPeer() {
    if (m_pid > 0)
        runCommand({"sh", sourcePath("tests/peers/xrdp.sh"), "stop", std::to_string(m_pid)});
}

std::string XrdpPeer::log() const {
    return readTextFile(m_dir.file("xrdp.log"));
}

}  // namespace pellam::test
