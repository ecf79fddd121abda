// The test companion (tests/peers/companion), started for one test as a computer signed into the
// account and stopped by process id. Its stdout lines ("signed-on ...", "closed ...") are kept in a
// log file that the test reads.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "support/TestSupport.h"

namespace pellam::test {

class CompanionPeer {
public:
    // options: the companion's settings beyond the account (--name, --port, --config-host, ...).
    CompanionPeer(const std::string& account, const std::string& password,
                  const std::string& resource, std::vector<std::string> options) {
        std::ofstream(m_dir.file("password")) << password << "\n";
        std::vector<std::string> argv = ownProgram(PELLAM_COMPANION);
        argv.insert(argv.end(), {"--account", account, "--password-file", m_dir.file("password"),
                                 "--resource", resource});
        argv.insert(argv.end(), options.begin(), options.end());
        m_process.start(argv, m_dir.file("companion.log"));
    }

    std::string log() const { return readTextFile(m_dir.file("companion.log")); }
    pid_t pid() const { return m_process.pid(); }
    // Waits (bounded) until the companion's output holds text.
    bool waitForLine(const std::string& text,
                     std::chrono::milliseconds bound = std::chrono::seconds(30)) const {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !m_process.isRunning())
                return log().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Signs the companion out (SIGTERM) and waits for it to end.
    int stop() {
        ::kill(m_process.pid(), SIGTERM);
        return m_process.waitForExit(std::chrono::seconds(30));
    }

private:
    TempDir m_dir;
    ChildProcess m_process;
};

}  // namespace pellam::test
