// The HTTPS configuration server of tests/peers/https-config.sh, started for one test and stopped
// by process id. Servers started with the same run folder share its test authority, whose
// certificate is caFile().
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace pellam::test {

class HttpsConfigPeer {
public:
    // mode: serve, chunked, truncate, redirect, stall, raw or untrusted (see https-config.sh).
    HttpsConfigPeer(const TempDir& run, const std::string& mode, const std::string& body = {})
        : m_run(run) {
        static int bodies = 0;
        const std::string bodyFile = run.file("body-" + std::to_string(++bodies));
        std::ofstream(bodyFile, std::ios::binary) << body;
        std::string out;
        const int rc = runCommand(
            {"sh", sourcePath("tests/peers/https-config.sh"), "start", run.path(), mode, bodyFile},
            &out, std::chrono::seconds(60));
        std::istringstream in(out);
        if (rc == 0)
            in >> m_pid >> m_port;
    }
    ~HttpsConfigPeer() {
        if (m_pid > 0)
            runCommand(
                {"sh", sourcePath("tests/peers/https-config.sh"), "stop", std::to_string(m_pid)});
    }
    HttpsConfigPeer(const HttpsConfigPeer&) = delete;
    HttpsConfigPeer& operator=(const HttpsConfigPeer&) = delete;

    bool isRunning() const { return m_pid > 0 && m_port > 0; }
    // The configuration host setting that reaches this server.
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string caFile() const { return m_run.file("certs/ca.pem"); }
    // The paths of the requests of this run so far, one a line.
    std::string requests() const { return readTextFile(m_run.file("requests.log")); }

private:
    const TempDir& m_run;
    int m_pid = -1;
    int m_port = 0;
};

}  // namespace pellam::test
