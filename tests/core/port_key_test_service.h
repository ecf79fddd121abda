// A port-key service for tests: OpenSSL's s_server on 127.0.0.1 with a self-signed certificate,
// answering one port for one external address and port key. No authority of the system signed
// the certificate; the file at authority() is the one that does.
#pragma once

#include <chrono>
#include <fstream>
#include <string>

#include "support/TestSupport.h"

namespace pellam::test {

class PortKeyService {
public:
    PortKeyService(const std::string& name, const std::string& portkey, const std::string& answer) {
        const std::string key = m_dir.file("key.pem");
        if (runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", authority(), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"}) != 0)
            return;
        // s_server -WWW serves the file named by the whole request path, query included.
        std::ofstream(m_dir.file("portkey2.php?name=" + name + "&portkey=" + portkey)) << answer;
        const int port = freeLoopbackPort();
        if (m_server.start(
                {"sh", "-c",
                 "cd '" + m_dir.path() + "' && exec openssl s_server -quiet -WWW -cert " +
                     authority() + " -key " + key + " -accept 127.0.0.1:" + std::to_string(port)},
                m_dir.file("server.log")) &&
            waitForListening(port, std::chrono::seconds(10)))
            m_port = port;
    }

    // 0 when the service did not start.
    int port() const { return m_port; }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string authority() const { return m_dir.file("cert.pem"); }

private:
    TempDir m_dir;
    ChildProcess m_server;
    int m_port = 0;
};

}  // namespace pellam::test
