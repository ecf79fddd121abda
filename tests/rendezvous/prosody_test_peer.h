// The prosody of tests/peers/prosody.sh, started for one test and stopped by process id: its port,
// domain and test CA, and the accounts alice and bob.
#pragma once

#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace pellam::test {

class Prosody {
public:
    static constexpr const char* kPassword = "Xmpp-Test-Pw1";

    // cert: "good"; "wrong-name" for a certificate (from the same CA) that names another domain;
    // "expired" for one that has expired.
    // turn: "PORT SECRET" of a coturn for which the server issues relay credentials, or empty.
    explicit Prosody(const std::string& cert = "good", const std::string& turn = {})
    {
        std::string out;
        if (runCommand({"env", "PROSODY_TURN=" + turn, "sh", sourcePath("tests/peers/prosody.sh"), "start", m_dir.path(),
                        cert},
                       &out,
                       std::chrono::seconds(60)) == 0) {
            std::istringstream in(out);
            in >> m_pid >> m_port >> m_domain >> m_caFile;
        }
    }
    ~Prosody() { stop(); }
    // Stops the server by its process id (its clients' connections end with it).
    void stop()
    {
        if (m_pid > 0)
            runCommand({"sh", sourcePath("tests/peers/prosody.sh"), "stop", std::to_string(m_pid)});
        m_pid = -1;
    }
    Prosody(const Prosody&) = delete;
    Prosody& operator=(const Prosody&) = delete;

    bool isRunning() const { return m_pid > 0; }
    int pid() const { return m_pid; }
    int port() const { return m_port; }
    const std::string& domain() const { return m_domain; }
    const std::string& caFile() const { return m_caFile; }
    // Its debug log so far.
    std::string log() const { return readTextFile(m_dir.file("prosody.log")); }

private:
    TempDir m_dir;
    int m_pid = -1;
    int m_port = 0;
    std::string m_domain;
    std::string m_caFile;
};

}  // namespace pellam::test
