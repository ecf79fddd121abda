// One XMPP login on its own worker thread, watched from the test thread: the states the pump
// reports and the client's input and output logs, with waits bounded by a hang guard.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rendezvous/runtime/WorkerThread.h"
#include "rendezvous/xmpp/XmppClientSettings.h"
#include "rendezvous/xmpp/XmppPump.h"
#include "rendezvous/xmpp/XmppPumpNotify.h"
#include "rendezvous/xmpp/XmppSocket.h"

namespace pellam::test {

using namespace pellam::rendezvous;

constexpr Millis kHangGuard{30'000};

class XmppTestLogin : public XmppPumpNotify {
public:
    XmppTestLogin()
    {
        m_worker.start();
        onWorker([this] {
            m_pump = std::make_unique<XmppPump>(m_worker, this);
            m_pump->client()->SignalLogInput.connect(this, [this](const char* data, int length) {
                record([&] { m_input.append(data, static_cast<std::size_t>(length)); });
            });
            m_pump->client()->SignalLogOutput.connect(this, [this](const char* data, int length) {
                record([&] { m_output.append(data, static_cast<std::size_t>(length)); });
            });
        });
    }
    ~XmppTestLogin() override
    {
        onWorker([this] { m_pump.reset(); });
        m_worker.quit();
        m_worker.join(kHangGuard);
    }

    // Settings for an account of a server on 127.0.0.1:port.
    static XmppClientSettings settings(const std::string& user, const std::string& password, const std::string& domain,
                                       int port, const std::string& caFile)
    {
        XmppClientSettings s;
        s.user = user;
        s.host = domain;
        s.resource = "rdp_test";
        s.password = SecretBytes(password);
        s.server = HostAddress("127.0.0.1", static_cast<uint16_t>(port));
        s.caFile = caFile;
        return s;
    }

    void login(const XmppClientSettings& settings)
    {
        onWorker([&] { m_pump->DoLogin(settings, std::make_unique<XmppSocket>(m_worker)); });
    }

    // Runs fn on the worker thread and waits for it.
    void onWorker(const std::function<void()>& fn) { ASSERT_TRUE(m_worker.send(fn, kHangGuard)); }
    WorkerThread& worker() { return m_worker; }
    XmppPump& pump() { return *m_pump; }
    XmppClient& client() { return *m_pump->client(); }

    // On a time-out the failure carries the states and both logs, to show where the login stopped.
    ::testing::AssertionResult waitForState(XmppEngine::State state)
    {
        if (waitUntil([&] { return std::find(m_states.begin(), m_states.end(), state) != m_states.end(); }))
            return ::testing::AssertionSuccess();
        std::string reached;
        for (const XmppEngine::State s : states())
            reached += " " + std::to_string(s);
        return ::testing::AssertionFailure() << "state " << state << " not reached; states:" << reached
                                             << "\nsent: " << output() << "\nreceived: " << input();
    }
    // Waits for the closed state and gives the client's error and subcode.
    XmppEngine::Error waitForClose(int* subcode = nullptr)
    {
        EXPECT_TRUE(waitForState(XmppEngine::STATE_CLOSED));
        XmppEngine::Error error = XmppEngine::ERROR_NONE;
        onWorker([&] { error = client().GetError(subcode); });
        return error;
    }
    bool waitForInput(const std::string& text)
    {
        return waitUntil([&] { return m_input.find(text) != std::string::npos; });
    }
    bool waitForOutput(const std::string& text)
    {
        return waitUntil([&] { return m_output.find(text) != std::string::npos; });
    }
    // Waits on the test thread until the condition (read under the lock) holds.
    bool waitUntil(const std::function<bool()>& condition)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kHangGuard, condition);
    }

    std::vector<XmppEngine::State> states()
    {
        std::lock_guard lock(m_mutex);
        return m_states;
    }
    std::string output()
    {
        std::lock_guard lock(m_mutex);
        return m_output;
    }
    std::string input()
    {
        std::lock_guard lock(m_mutex);
        return m_input;
    }

    void OnStateChange(XmppEngine::State state) override
    {
        record([&] { m_states.push_back(state); });
    }

private:
    void record(const std::function<void()>& change)
    {
        std::lock_guard lock(m_mutex);
        change();
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<XmppEngine::State> m_states;
    std::string m_input;
    std::string m_output;
    WorkerThread m_worker;
    std::unique_ptr<XmppPump> m_pump;
};

}  // namespace pellam::test
