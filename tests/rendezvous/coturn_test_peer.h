// The coturn of tests/peers/coturn.sh, started for one test and stopped by process id, and relay
// credentials made from its shared secret the way an XMPP server issues them (TURN REST:
// user name "expiry:name", password base64 of HMAC-SHA1 over the user name).
#pragma once

#include <ctime>
#include <sstream>
#include <string>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "rendezvous/tunnel/PortConfiguration.h"
#include "support/TestSupport.h"

namespace pellam::test {

class Coturn {
public:
    static constexpr const char* kSecret = "Turn-Test-Secret";
    // Which peers the relay forwards to: those on 127.0.0.1 (the tests' own), or none at all, so
    // that no relayed path exists on this machine.
    enum class Peers { Loopback, None };

    explicit Coturn(Peers peers = Peers::Loopback)
    {
        std::string out;
        if (runCommand({"sh", sourcePath("tests/peers/coturn.sh"), "start", m_dir.path(), kSecret,
                        peers == Peers::Loopback ? "loopback" : "none"},
                       &out, std::chrono::seconds(30)) == 0) {
            std::istringstream in(out);
            in >> m_pid >> m_port;
        }
    }
    ~Coturn()
    {
        if (m_pid > 0)
            runCommand({"sh", sourcePath("tests/peers/coturn.sh"), "stop", std::to_string(m_pid)});
    }
    Coturn(const Coturn&) = delete;
    Coturn& operator=(const Coturn&) = delete;

    bool isRunning() const { return m_pid > 0; }
    int port() const { return m_port; }
    // What coturn logged so far (allocations, permissions, refusals).
    std::string log() const { return readTextFile(m_dir.file("turn.log")); }

    rendezvous::RelayServer relay(const std::string& user = "alice") const
    {
        rendezvous::RelayServer server;
        server.ip = "127.0.0.1";
        server.port = static_cast<uint16_t>(m_port);
        server.username = std::to_string(std::time(nullptr) + 3600) + ":" + user;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        HMAC(EVP_sha1(), kSecret, static_cast<int>(std::char_traits<char>::length(kSecret)),
             reinterpret_cast<const unsigned char*>(server.username.data()), server.username.size(), digest, &length);
        unsigned char encoded[64];
        const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
        server.password = rendezvous::SecretBytes(std::string_view(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n)));
        return server;
    }

private:
    TempDir m_dir;
    int m_pid = -1;
    int m_port = 0;
};

}  // namespace pellam::test
