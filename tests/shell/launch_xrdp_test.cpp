// The program itself against a private xrdp (tests/peers/xrdp.sh): `pellam URL` naming a saved
// computer connects it, both at start and when a second start hands the URL to the running
// program through the runtime folder's socket.
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <QFile>

#include "core/ProgramConfig.h"
#include "support/XrdpPeer.h"

namespace pellam::test {
namespace {

// Waits until xrdp has taken a connection from the program.
bool waitForClient(const XrdpPeer& xrdp, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (xrdp.log().find("connection received from 127.0.0.1") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

class LaunchXrdpTest : public ::testing::Test {
protected:
    bool startProgram(ChildProcess& child, const std::vector<std::string>& args) {
        std::vector<std::string> argv = ownProgram(PELLAM_PROGRAM);
        argv.insert(argv.end(), args.begin(), args.end());
        return child.start(argv, m_runtime.file("pellam.log"),
                           {"PELLAM_CONFIG_DIR=" + m_config.path(),
                            "XDG_RUNTIME_DIR=" + m_runtime.path(), "QT_QPA_PLATFORM=offscreen"});
    }
    std::string url() const {
        return "pellam://127.0.0.1:" + std::to_string(m_xrdp.port()) + "?name=bench";
    }
    std::string programLog() const {
        std::ifstream in(m_runtime.file("pellam.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    XrdpPeer m_xrdp;
    ProgramConfig m_config{
        {manualComputer(QStringLiteral("Bench"), QStringLiteral("127.0.0.1"), m_xrdp.port())}, 0};
    TempDir m_runtime;
};

TEST_F(LaunchXrdpTest, UrlAtStartConnectsTheSavedComputer) {
    ASSERT_GT(m_xrdp.port(), 0);
    ChildProcess program;
    ASSERT_TRUE(startProgram(program, {url()}));
    EXPECT_TRUE(waitForClient(m_xrdp, std::chrono::seconds(20))) << programLog();
    EXPECT_TRUE(program.isRunning());
}

TEST_F(LaunchXrdpTest, SecondStartHandsTheUrlToTheRunningProgram) {
    ASSERT_GT(m_xrdp.port(), 0);
    ChildProcess first;
    ASSERT_TRUE(startProgram(first, {}));
    // The running program listens once its socket appears in the runtime folder.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool listening = false;
    while (!listening && std::chrono::steady_clock::now() < end) {
        for (const auto& entry : std::filesystem::directory_iterator(m_runtime.path()))
            listening = listening || entry.path().extension() == ".sock";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(listening) << programLog();
    EXPECT_EQ(std::string::npos, m_xrdp.log().find("connection received"));

    ChildProcess second;
    ASSERT_TRUE(startProgram(second, {url()}));
    EXPECT_EQ(0, second.waitForExit(std::chrono::seconds(20))) << "the second start hands over";
    EXPECT_TRUE(waitForClient(m_xrdp, std::chrono::seconds(20))) << programLog();
    EXPECT_TRUE(first.isRunning());
}

}  // namespace
}  // namespace pellam::test
