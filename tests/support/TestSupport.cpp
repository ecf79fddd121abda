/*
 * Implements the test helpers: loopback port probing, X display picking, temporary folders, and
 * child processes spawned into a process group of their own. runCommand ties these together: a
 * TempDir holds an output file, and a ChildProcess runs the command with stdout and stderr
 * appended to it. The call waits within a bound, stops the process tree on time-out, then reads
 * the output back. Stopping finds descendants through /proc by parent pid, so processes outside
 * the child's group are reached too.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pellam::test {

std::string sourcePath(const std::string& relative)
{
    return std::string(PELLAM_SOURCE_DIR) + "/" + relative;
}

std::string readTextFile(const std::string& path)
{
    std::ifstream in(path);
    // A file that cannot be opened gives an empty iterator range, so the result is an empty
    // string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Binds a socket to 127.0.0.1:port (0: any port) and closes it; the port it got, or -1.
int probeLoopbackPort(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then reports the port actually bound.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof addr;
    int bound = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        bound = ntohs(addr.sin_port);
    ::close(fd);
    // The socket is closed before returning, so the port is only known to have been free at that
    // moment.
    return bound;
}

// The lowest port the kernel picks for outgoing connections and for port 0.
int ephemeralPortsStart()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    // A missing file or a first number that is not positive falls back to 32768.
    return range >> low && low > 0 ? low : 32768;
}

}  // namespace

// Picked below the kernel's ephemeral range: a port from that range may become the local end of
// another test's outgoing connection before the caller listens on it, which under load happens.
int freeLoopbackPort()
{
    const int end = ephemeralPortsStart();
    // Example: with the range starting at 32768, ports 22768 to 32767 are tried at random, up to
    // 100 times.
    const int start = std::max(1024, end - 10000);
    // With fewer than 1000 ports between 1024 and the range start, random probing is skipped and
    // the kernel's choice for port 0 is taken instead, even though it lies in the ephemeral range.
    if (end - start >= 1000) {
        // Each thread seeds its own generator, so concurrent callers share no state.
        thread_local std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> pick(start, end - 1);
        for (int attempt = 0; attempt < 100; ++attempt)
            if (const int port = probeLoopbackPort(pick(random)); port > 0)
                return port;
    }
    return probeLoopbackPort(0);
}

int listenOnLoopback(int backlog, int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0)
        return -1;
    // The port stays 0, so the kernel picks one; on any failure the socket is closed before -1 is
    // returned.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

bool isListening(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // A refused or failed connect gives false.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool waitForListening(int port, std::chrono::milliseconds bound)
{
    // Polls every 50 ms, so a bound of 1 s makes about 20 tries; a zero bound returns false
    // without trying.
    auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (isListening(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int freeXDisplay() {
    // The search starts at 40 plus the pid modulo 40, so parallel test programs usually begin at
    // different numbers. It checks the socket, the lock file, and the ports 5900 and 6000 above
    // the display.
    for (int d = 40 + getpid() % 40; d < 200; ++d) {
        const std::string n = std::to_string(d);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) &&
            !std::filesystem::exists("/tmp/.X" + n + "-lock") && !isListening(5900 + d) &&
            !isListening(6000 + d))
            return d;
    }
    return -1;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pellam-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; without a folder no test can proceed, so failure
    // aborts.
    if (!::mkdtemp(pattern.data()))
        std::abort();
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, ec);
}

// The moved-from object gets -1, so only one object ever stops the process.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : m_pid(other.m_pid) { other.m_pid = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The process this object held is stopped before it takes over the other one's.
        stop();
        m_pid = other.m_pid;
        other.m_pid = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { stop(); }

std::vector<std::string> ownProgram(const std::string& path)
{
    std::vector<std::string> argv;
#ifdef PELLAM_EMULATOR
    // The emulator command is split on whitespace, and each word becomes an argument before the
    // program path.
    std::istringstream words(PELLAM_EMULATOR);
    for (std::string word; words >> word;)
        argv.push_back(word);
#endif
    argv.push_back(path);
    return argv;
}

bool ownProgramsEmulated()
{
#ifdef PELLAM_EMULATOR
    return true;
#else
    return false;
#endif
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& logPath,
                         const std::vector<std::string>& extraEnv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    // extraEnv entries are appended after the inherited variables, not merged with them.
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> env;
    for (auto& e : envStore)
        env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* out = logPath.empty() ? "/dev/null" : logPath.c_str();
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // stdin reads /dev/null and stdout appends to the log; the dup2 must follow this open, so that
    // stderr shares the same file.
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Process group 0 means a new group whose id is the child's pid.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    m_pid = pid;
    return true;
}

bool ChildProcess::isRunning() const
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    // 0 means still running; an exited child or an unknown pid gives false.
    return ::waitpid(m_pid, &status, WNOHANG) == 0;
}

int ChildProcess::waitForExit(std::chrono::milliseconds bound)
{
    if (m_pid <= 0)
        return -1;
    auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // The pid is cleared only once the child is reaped, so a time-out leaves stop() able
            // to act.
            m_pid = -1;
            // A death by signal reads as 128 plus the signal, so SIGTERM (15) gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (r < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

namespace {
// Every descendant of pid, found through /proc by parent pid.
void collectDescendants(pid_t pid, std::vector<pid_t>& out)
{
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return;
    std::vector<pid_t> children;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long child = std::strtol(e->d_name, &end, 10);
        // Only entries whose names are wholly numeric are processes.
        if (*end != '\0' || child <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name in parentheses may itself contain ')', so the last one is used. The
        // parent pid starts four characters after it, past the state letter: in "123 (sh) S 45"
        // that is "45".
        auto close = line.rfind(')');
        if (close == std::string::npos || close + 4 > line.size())
            continue;
        long parent = std::strtol(line.c_str() + close + 4, nullptr, 10);
        if (parent == pid)
            children.push_back(static_cast<pid_t>(child));
    }
    ::closedir(dir);
    // Depth-first, so each parent is listed before its own children.
    for (pid_t c : children) {
        out.push_back(c);
        collectDescendants(c, out);
    }
}
} // namespace

void ChildProcess::stop()
{
    if (m_pid <= 0)
        return;
    std::vector<pid_t> pids{m_pid};
    collectDescendants(m_pid, pids);
    for (pid_t p : pids)
        ::kill(p, SIGTERM);
    // waitForExit clears m_pid when the child exits, so a positive m_pid here means it did not
    // exit within 3 s.
    if (waitForExit(std::chrono::seconds(3)) < 0 && m_pid > 0) {
        for (pid_t p : pids)
            ::kill(p, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // Descendants are not this process's children and so are never reaped here; any still alive
    // after the wait gets SIGKILL.
    for (pid_t p : pids)
        if (::kill(p, 0) == 0)
            ::kill(p, SIGKILL);
    m_pid = -1;
}

int runCommand(const std::vector<std::string>& argv, std::string* output, std::chrono::milliseconds bound)
{
    // The output file lives in a folder removed on return.
    TempDir dir;
    ChildProcess child;
    if (!child.start(argv, dir.file("out")))
        return -1;
    int status = child.waitForExit(bound);
    if (status < 0)
        child.stop();
    // Output is read even after a time-out, so what the command printed before being stopped is
    // kept.
    if (output) {
        std::ifstream in(dir.file("out"));
        output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return status;
}

} // namespace pellam::test
