// A private avahi-daemon for one test (tests/peers/avahi.sh): started in a network namespace of
// the test's own with a private system bus, stopped by process id when the object goes. status()
// 3 means this machine cannot run it; output() then says why.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace pellam::test {

class AvahiPeer {
public:
    AvahiPeer() {
        using namespace std::chrono_literals;
        m_rc = runCommand({"sh", script(), "start", m_dir.path()}, &m_output, 60s);
        if (m_rc == 0) {
            std::istringstream in(m_output);
            in >> m_busAddress;
        }
    }
    ~AvahiPeer() {
        using namespace std::chrono_literals;
        runCommand({"sh", script(), "stop", m_dir.path()}, nullptr, 60s);
    }
    AvahiPeer(const AvahiPeer&) = delete;
    AvahiPeer& operator=(const AvahiPeer&) = delete;

    // 0: running; 3: this machine cannot run it (the output says why); anything else: a fault.
    int status() const { return m_rc; }
    const std::string& output() const { return m_output; }
    // What DBUS_SYSTEM_BUS_ADDRESS must hold for a client of this daemon.
    const std::string& busAddress() const { return m_busAddress; }

    // Publishes a service (NAME TYPE PORT [TXT... | -H HOST]); the publisher's pid, or -1.
    int publish(const std::vector<std::string>& args) {
        using namespace std::chrono_literals;
        std::vector<std::string> argv{"sh", script(), "publish", m_dir.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        if (runCommand(argv, &out, 60s) != 0) {
            ADD_FAILURE() << "publish failed: " << out;
            return -1;
        }
        return std::stoi(out);
    }
    void unpublish(int pid) {
        using namespace std::chrono_literals;
        runCommand({"sh", script(), "unpublish", std::to_string(pid)}, nullptr, 10s);
    }

    // Kills the daemon alone, as a crash would.
    void killDaemon() {
        using namespace std::chrono_literals;
        runCommand({"sh", script(), "kill-daemon", m_dir.path()}, nullptr, 10s);
    }

private:
    static std::string script() { return sourcePath("tests/peers/avahi.sh"); }

    TempDir m_dir;
    int m_rc = -1;
    std::string m_output;
    std::string m_busAddress;
};

}  // namespace pellam::test
