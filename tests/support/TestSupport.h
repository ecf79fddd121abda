// Helpers shared by tests: temporary folders, free loopback ports, source paths, and child
// processes that are stopped by process id (with every descendant) when they go out of scope.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pellam::test {

// Path of a file in the source tree, e.g. sourcePath("tests/peers/xrdp.sh").
std::string sourcePath(const std::string& relative);

// The whole content of a file; empty when it cannot be read.
std::string readTextFile(const std::string& path);

// A loopback TCP port that was free a moment ago, outside the range the kernel gives outgoing
// connections (small race window with other tests picking one; fine for tests).
int freeLoopbackPort();

// A TCP socket listening on 127.0.0.1 on a port the system picks; that port goes to *port. -1 on
// failure.
int listenOnLoopback(int backlog, int* port);

// True when something accepts connections on 127.0.0.1:port.
bool isListening(int port);

// Waits until 127.0.0.1:port accepts connections or the bound passes.
bool waitForListening(int port, std::chrono::milliseconds bound);

// An X display number whose socket, lock file and ports (5900 and 6000 above it) were all free a
// moment ago; -1 when none is.
int freeXDisplay();

// A fresh folder removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A child process in its own process group. stop() (and the destructor) sends SIGTERM to it and
// its descendants, found by parent pid, then SIGKILL to those still alive after a bound.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    // Starts argv[0] (searched on PATH) with stdout and stderr appended to logPath (or discarded).
    bool start(const std::vector<std::string>& argv, const std::string& logPath = {},
               const std::vector<std::string>& extraEnv = {});
    pid_t pid() const { return m_pid; }
    bool isRunning() const;
    // Waits for the process to exit by itself; returns its exit status or -1 on time-out.
    int waitForExit(std::chrono::milliseconds bound);
    void stop();

private:
    pid_t m_pid = -1;
};

// The command that starts a program of this tree: the program itself, or, in a tree built for
// another processor, the emulator that the tests run under (CMAKE_CROSSCOMPILING_EMULATOR) and the
// program. Arguments follow.
std::vector<std::string> ownProgram(const std::string& path);

// Whether ownProgram runs programs under an emulator: then their resident memory is mostly the
// emulator's.
bool ownProgramsEmulated();

// Runs a command to completion (bounded) and returns its exit status; output goes to *output when given.
int runCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               std::chrono::milliseconds bound = std::chrono::seconds(60));

} // namespace pellam::test
