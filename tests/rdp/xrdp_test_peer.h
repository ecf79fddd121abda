// The xrdp of tests/peers/xrdp.sh, started for one test and stopped by process id.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace pellam::test {

class Xrdp {
public:
    // bulk: whether xrdp compresses its output (MPPC).
    explicit Xrdp(bool bulk = true) {
        // Starts the script with its own temp dir and the bulk flag, allowing 30 seconds, and
        // reads the process id and port from its output; on a nonzero exit m_pid stays -1 and
        // m_port 0, so the destructor stops nothing.
        std::string out;
        const int rc = runCommand({"sh", sourcePath("tests/peers/xrdp.sh"), "start", m_dir.path(),
                                   bulk ? "true" : "false"},
                                  &out, std::chrono::seconds(30));
        std::istringstream in(out);
        if (rc == 0)
            in >> m_pid >> m_port;
    }
    ~Xrdp() {
        if (m_pid > 0)
            runCommand({"sh", sourcePath("tests/peers/xrdp.sh"), "stop", std::to_string(m_pid)});
    }
    Xrdp(const Xrdp&) = delete;
    Xrdp& operator=(const Xrdp&) = delete;

    int port() const { return m_port; }
    std::string logTail() const {
        std::ifstream in(m_dir.file("xrdp.log"));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keeps only the last 3000 characters, or the whole log when it is shorter.
        return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
    }

private:
    // Declared before m_pid, so the directory exists when the constructor body uses its path.
    TempDir m_dir;
    int m_pid = -1;
    int m_port = 0;
};

}  // namespace pellam::test
