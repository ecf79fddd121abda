// The program's command line as desktops and scripts use it, run as a process: --help and
// --version print and end at once with no display to open a window on; an unknown option ends
// with status 2 and the usage on standard error; a launch URL, behind the toolkit's own options,
// reaches the program that runs already, which is how the desktop's `pellam URL` acts, and a
// launch URL that program could not take ends the start with status 2.
#include <cstdlib>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "app/CommandLine.h"
#include "platform/system/RunLoop.h"
#include "shell/launch/LaunchUrlChannel.h"
#include "support/TestSupport.h"

namespace pellam::test {
namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program without any display: no X server, no Wayland compositor, no platform chosen.
Outcome runWithoutDisplay(const std::vector<std::string>& arguments) {
    TempDir dir;
    std::vector<std::string> argv = {
        "sh",
        "-c",
        "out=$1 err=$2; shift 2; "
        "exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \"$@\" >\"$out\" 2>\"$err\"",
        "sh",
        dir.file("out"),
        dir.file("err")};
    const std::vector<std::string> program = ownProgram(PELLAM_PROGRAM);
    argv.insert(argv.end(), program.begin(), program.end());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Outcome outcome;
    outcome.status = runCommand(argv, nullptr, std::chrono::seconds(30));
    outcome.out = readTextFile(dir.file("out"));
    outcome.err = readTextFile(dir.file("err"));
    return outcome;
}

TEST(ProgramCommandLine, HelpAndVersionPrintWithoutADisplay) {
    const Outcome help = runWithoutDisplay({"--help"});
    EXPECT_EQ(0, help.status) << help.err;
    EXPECT_EQ(CommandLine::helpText(), help.out);
    EXPECT_EQ("", help.err);

    const Outcome version = runWithoutDisplay({"--version"});
    EXPECT_EQ(0, version.status) << version.err;
    EXPECT_EQ("pellam " PELLAM_VERSION "\n", version.out);
    EXPECT_EQ("", version.err);
}

TEST(ProgramCommandLine, UnknownOptionIsAUsageError) {
    const Outcome outcome = runWithoutDisplay({"--frob", "pellam://host"});
    EXPECT_EQ(2, outcome.status);
    EXPECT_EQ("", outcome.out);
    EXPECT_EQ(
        "pellam: unrecognized option '--frob'\n"
        "Usage: pellam [OPTION]... [LAUNCH-URL]\n"
        "Try 'pellam --help' for more information.\n",
        outcome.err);
}

TEST(ProgramCommandLine, LaunchUrlReachesTheRunningProgram) {
    // This test listens where the program of this runtime folder and profile listens.
    TempDir runtime;
    TempDir config;
    ASSERT_EQ(0, ::chmod(runtime.path().c_str(), 0700));
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("PELLAM_CONFIG_DIR", config.path().c_str(), 1);
    QString received;
    LaunchUrlChannel running([&received](const QString& message) { received = message; });
    ASSERT_EQ(LaunchUrlChannel::Listening::Yes, running.listen(LaunchUrlChannel::socketPath()));

    const std::string url = "pellam://office.example.org:3390?name=Office";
    ChildProcess program;
    std::vector<std::string> argv{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                  "QT_QPA_PLATFORM"};
    const std::vector<std::string> command = ownProgram(PELLAM_PROGRAM);
    argv.insert(argv.end(), command.begin(), command.end());
    argv.insert(argv.end(), {"-platform", "offscreen", url});
    ASSERT_TRUE(program.start(argv, runtime.file("pellam.log")));
    // The channel answers on this thread's loop, so the loop runs until the program has ended
    // (seen without reaping it, so that its status is still there to read).
    const pid_t pid = program.pid();
    EXPECT_TRUE(platform::runLoopUntil(
        [pid] {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
                       0 &&
                   info.si_pid == pid;
        },
        platform::Millis(20), platform::Millis(30'000)));
    EXPECT_EQ(0, program.waitForExit(std::chrono::seconds(5)))
        << readTextFile(runtime.file("pellam.log"));
    EXPECT_EQ(QString::fromStdString(url), received);
}

// A running program and later starts that hand it launch URLs: a URL that it could not take
// (longer than its socket carries, or an impossible port) is refused by the start itself, with
// status 2 and why; the running program stays the one program, with its socket, and still takes a
// good URL afterwards.
TEST(ProgramCommandLine, RefusedUrlsEndTheStartAndTheRunningProgramKeepsItsSocket) {
    TempDir runtime;
    TempDir config;
    ASSERT_EQ(0, ::chmod(runtime.path().c_str(), 0700));
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("PELLAM_CONFIG_DIR", config.path().c_str(), 1);
    const std::string socket = LaunchUrlChannel::socketPath().toStdString();
    ChildProcess running;
    ASSERT_TRUE(running.start({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                               "QT_QPA_PLATFORM=offscreen", PELLAM_PROGRAM},
                              runtime.file("running.log")));
    struct stat listening {};
    ASSERT_TRUE(platform::runLoopUntil(
        [&] { return ::stat(socket.c_str(), &listening) == 0 || !running.isRunning(); },
        platform::Millis(20), platform::Millis(60'000)));
    ASSERT_TRUE(running.isRunning()) << readTextFile(runtime.file("running.log"));

    const struct {
        const char* why;
        std::string url;
        const char* said;
    } kRefused[] = {
        {"longer than the socket carries", "pellam://host?name=" + std::string(9000, 'x'),
         "pellam: the launch URL cannot be used: it is longer than 8192 bytes\n"},
        {"a port past 65535", "pellam://host:99999",
         "pellam: the launch URL cannot be used: the port \"99999\" is not a port (a whole "
         "number from 1 to 65535)\n"},
        {"a query port that is no number", "pellam://host?port=rdp",
         "pellam: the launch URL cannot be used: its \"port\" value \"rdp\" is not a port (a "
         "whole number from 1 to 65535)\n"},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.why);
        const Outcome outcome = runWithoutDisplay({c.url});
        EXPECT_EQ(2, outcome.status);
        EXPECT_TRUE(outcome.err.starts_with(c.said)) << outcome.err;
    }
    struct stat after {};
    ASSERT_EQ(0, ::stat(socket.c_str(), &after));
    EXPECT_EQ(listening.st_ino, after.st_ino) << "the running program's socket is its own still";
    EXPECT_TRUE(running.isRunning());

    const Outcome good =
        runWithoutDisplay({"-platform", "offscreen", "pellam://office.example.org?name=Office"});
    EXPECT_EQ(0, good.status) << good.err;
    EXPECT_EQ("", good.err);
    EXPECT_TRUE(running.isRunning()) << "the one program took it";
    running.stop();
}

}  // namespace
}  // namespace pellam::test
