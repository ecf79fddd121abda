#include "core/ssh/SSHManager.h"

#include <algorithm>
#include <chrono>

#include <QLoggingCategory>
#include <QThread>

#include "core/ssh/SSHTunnel.h"
#include "core/store/ServerInfo.h"

namespace pellam {

namespace {

Q_LOGGING_CATEGORY(lcSSHManager, "pellam.ssh")

}  // namespace

SSHManager& SSHManager::sharedManager() {
    // Never destroyed: its threads may outlive static destruction order otherwise.
    static SSHManager* manager = new SSHManager(kSSHLoopbackPort);
    return *manager;
}

SSHManager::SSHManager(uint16_t loopbackPort) : m_loopbackPort(loopbackPort) {}

SSHManager::~SSHManager() {
    if (!endTunnels(kFinishBound))
        qCWarning(lcSSHManager) << "an SSH thread did not end in time";
}

void SSHManager::startTunnel(std::shared_ptr<SSHTunnelSession> session) {
    reapFinishedThreads();
    // An earlier tunnel still ending lets go of the loopback port now.
    disconnect();
    auto thread = std::make_shared<platform::LoopThread>("Pellam SSH");
    thread->start();
    auto tunnel = std::make_shared<SSHTunnel>(session, m_loopbackPort);
    {
        std::lock_guard lock(m_mutex);
        m_theTunnel = tunnel;
        m_tunnelSession = session.get();
        m_tunnelThread = thread;
    }
    if (!platform::performOnThread(thread->thread(), [tunnel = std::move(tunnel)]() mutable {
            connectWithConnectionController(std::move(tunnel));
        }))
        session->connectionErrorWithText(SSHTunnel::kCouldNotConnectText);
    m_threads.push_back(thread);
}

void SSHManager::connectWithConnectionController(std::shared_ptr<SSHTunnel> tunnel) {
    QThread::currentThread()->setPriority(QThread::HighPriority);
    std::shared_ptr<SSHTunnelSession> session = tunnel->session();
    tunnel->start();
    platform::runLoopUntil([&tunnel] { return !tunnel->keepsRunning(); }, kLoopSlice);
    tunnel->cleanup();
    tunnel.reset();  // the listener and both connections go with it, on this thread
    // The session goes on the main thread, where the controller keeps its others.
    platform::performOnThread(platform::mainThread(), [session = std::move(session)] {});
    QThread::currentThread()->quit();
}

bool SSHManager::performWithTunnel(const SSHTunnelSession* session,
                                   std::function<void(SSHTunnel&)> fn, platform::Wait wait,
                                   platform::Millis bound) {
    std::weak_ptr<SSHTunnel> weak;
    std::shared_ptr<platform::LoopThread> thread;
    {
        std::lock_guard lock(m_mutex);
        // An ending session's late call must not reach the tunnel of the session after it.
        if (session && session != m_tunnelSession)
            return false;
        weak = m_theTunnel;
        thread = m_tunnelThread;
    }
    if (!thread)
        return false;
    // The tunnel is only ever locked on its own thread, so it is never released elsewhere.
    return platform::performOnThread(
        thread->thread(),
        [weak = std::move(weak), fn = std::move(fn)] {
            if (std::shared_ptr<SSHTunnel> tunnel = weak.lock())
                fn(*tunnel);
        },
        wait, bound);
}

bool SSHManager::openChannel(const SSHTunnelSession& session) {
    auto opened = std::make_shared<std::atomic<bool>>(false);
    const bool ran = performWithTunnel(
        &session, [opened](SSHTunnel& tunnel) { opened->store(tunnel.connectVNCTunnel()); },
        platform::Wait::UntilDone, kOpenChannelBound);
    return ran && opened->load();
}

void SSHManager::sendData(const SSHTunnelSession& session, std::vector<uint8_t> bytes) {
    performWithTunnel(&session, [bytes = std::move(bytes)](SSHTunnel& tunnel) mutable {
        tunnel.receiveHotwiredData(std::move(bytes));
    });
}

void SSHManager::acceptHostKey(const SSHTunnelSession& session) {
    performWithTunnel(&session, [](SSHTunnel& tunnel) { tunnel.acceptHostKey(); });
}

void SSHManager::disconnect() {
    performWithTunnel(nullptr, [](SSHTunnel& tunnel) { tunnel.setRunning(false); });
    std::lock_guard lock(m_mutex);
    m_theTunnel.reset();
    m_tunnelSession = nullptr;
    m_tunnelThread.reset();
}

bool SSHManager::endTunnels(platform::Millis bound) {
    disconnect();
    // An SSH thread never waits for the main thread, so this one may block.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (const auto& thread : m_threads)
        thread->wait(std::max(platform::Millis(0),
                              std::chrono::ceil<platform::Millis>(
                                  deadline - std::chrono::steady_clock::now())));
    reapFinishedThreads();
    return m_threads.empty();
}

int SSHManager::runningThreadCount() const {
    int count = 0;
    for (const auto& thread : m_threads) count += thread->isRunning() ? 1 : 0;
    return count;
}

void SSHManager::reapFinishedThreads() {
    std::erase_if(m_threads, [](const auto& thread) { return !thread->isRunning(); });
}

}  // namespace pellam
