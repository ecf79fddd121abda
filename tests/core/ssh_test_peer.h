// The OpenSSH sshd of tests/peers/sshd.sh, started for one test and stopped by process id, with
// the test user's credentials and the host key's MD5 fingerprint.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <QByteArray>

#include "support/TestSupport.h"

namespace pellam::test {

class Sshd {
public:
    static constexpr const char* kUser = "rdptest";
    static constexpr const char* kPassword = "Rdp-Test-Pw1";

    // methods: "all", "keyboard-interactive" or "publickey" (see sshd.sh).
    explicit Sshd(const std::string& methods = "all") {
        std::string out;
        int rc =
            runCommand({"sh", sourcePath("tests/peers/sshd.sh"), "start", m_dir.path(), methods},
                       &out, std::chrono::seconds(120));
        std::istringstream in(out);
        if (rc != 0 || !(in >> m_pid >> m_port))
            ADD_FAILURE() << "sshd did not start (" << rc << "): " << out << log();
    }
    ~Sshd() {
        if (m_pid > 0)
            runCommand({"sh", sourcePath("tests/peers/sshd.sh"), "stop", std::to_string(m_pid)});
    }
    Sshd(const Sshd&) = delete;
    Sshd& operator=(const Sshd&) = delete;

    int port() const { return m_port; }
    // The host key's MD5 fingerprint (16 bytes), as ssh-keygen computes it.
    QByteArray fingerprint() const {
        std::string out;
        runCommand({"ssh-keygen", "-l", "-E", "md5", "-f", m_dir.file("host_ed25519.pub")}, &out);
        const auto start = out.find("MD5:");
        if (start == std::string::npos)
            return {};
        std::string hex = out.substr(start + 4, 47);
        hex.erase(std::remove(hex.begin(), hex.end(), ':'), hex.end());
        return QByteArray::fromHex(QByteArray::fromStdString(hex));
    }
    std::string log() const {
        std::ifstream in(m_dir.file("sshd.log"));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    TempDir m_dir;
    int m_pid = -1;
    int m_port = 0;
};

}  // namespace pellam::test
