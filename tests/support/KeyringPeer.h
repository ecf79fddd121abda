// A private session bus for one test program (tests/peers/keyring.sh), with gnome-keyring-daemon on
// it unlocked with a test password, or the bus alone: started in a folder of its own and stopped by
// process id when the object goes. GLib keeps one session bus connection per process, so a
// program that uses it points DBUS_SESSION_BUS_ADDRESS at busAddress() before its first call.
#pragma once

#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace pellam::test {

class KeyringPeer {
public:
    enum class Kind { SecretService, BusOnly };

    explicit KeyringPeer(Kind kind = Kind::SecretService) {
        using namespace std::chrono_literals;
        std::vector<std::string> argv{"sh", script(), "start", m_dir.path()};
        if (kind == Kind::BusOnly)
            argv.push_back("bus-only");
        if (runCommand(argv, &m_output, 120s) == 0)
            std::istringstream(m_output) >> m_busAddress;
    }
    ~KeyringPeer() {
        using namespace std::chrono_literals;
        runCommand({"sh", script(), "stop", m_dir.path()}, nullptr, 60s);
    }
    KeyringPeer(const KeyringPeer&) = delete;
    KeyringPeer& operator=(const KeyringPeer&) = delete;

    bool running() const { return !m_busAddress.empty(); }
    // What the script said: why it did not start, when it did not.
    const std::string& output() const { return m_output; }
    const std::string& busAddress() const { return m_busAddress; }
    // A file of the keyring's home (its login keyring: ".local/share/keyrings/login.keyring").
    std::string homeFile(const std::string& relative) const { return m_dir.file("home/" + relative); }

private:
    static std::string script() { return sourcePath("tests/peers/keyring.sh"); }

    TempDir m_dir;
    std::string m_output;
    std::string m_busAddress;
};

}  // namespace pellam::test
