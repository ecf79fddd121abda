#include "support/XrdpPeer.h"

#include <fstream>
#include <iterator>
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
    std::ifstream in(m_dir.file("xrdp.log"));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace pellam::test
