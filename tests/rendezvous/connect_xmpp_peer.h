// One ConnectXmpp driven from the test thread, with what its six signals and its tunnels report
// recorded as lines ("signing-in", "sign-on", "status JID 1", "info JID key=value ...",
// "close 13 6", "tunnel-ended JID 0"); the waits are bounded by a hang guard.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rendezvous/ConnectXmpp.h"
#include "rendezvous/ConnectXmppCallbacksImpl.h"
#include "rendezvous/xmpp/ConnectServerInfo.h"

namespace pellam::test {

class ConnectXmppPeer : public rendezvous::ConnectXmppCallbacksImpl {
public:
    static constexpr std::chrono::seconds kHangGuard{30};

    explicit ConnectXmppPeer(const rendezvous::RendezvousSettings& settings)
        : ConnectXmppPeer(std::make_unique<rendezvous::ConnectXmpp>(settings, false)) {}
    ~ConnectXmppPeer() override { m_owned.reset(); }  // the worker ends before the recorder

    rendezvous::ConnectXmpp& xmpp() { return *m_xmpp; }

    void OnSigningIn() override { add("signing-in"); }
    void OnSignOn() override { add("sign-on"); }
    void OnClose(int error, int subcode, const rendezvous::SignInFailure&) override {
        add("close " + std::to_string(error) + " " + std::to_string(subcode));
    }
    void OnStatusUpdate(const rendezvous::Jid& jid, bool available) override {
        add("status " + jid.str() + (available ? " 1" : " 0"));
    }
    void OnServerInfo(const rendezvous::ConnectServerInfo& info) override {
        std::string line = "info " + info.jid.str();
        for (const auto& [key, value] : info.attributes) line += " " + key + "=" + value;
        add(line);
    }

    // Waits until count recorded lines start with prefix; the last of them, or "" after the
    // guard.
    std::string waitFor(const std::string& prefix, int count = 1) {
        std::unique_lock lock(m_mutex);
        std::string found;
        m_changed.wait_for(lock, kHangGuard, [&] {
            int seen = 0;
            for (const std::string& line : m_lines)
                if (line.rfind(prefix, 0) == 0 && ++seen == count) {
                    found = line;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    explicit ConnectXmppPeer(std::unique_ptr<rendezvous::ConnectXmpp> xmpp)
        : ConnectXmppCallbacksImpl(xmpp.get()), m_owned(std::move(xmpp)) {
        m_owned->SignalTunnelEnded.connect(
            this, [this](const rendezvous::Jid& computer, int error) {
                add("tunnel-ended " + computer.str() + " " + std::to_string(error));
            });
    }
    void add(std::string line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
        m_changed.notify_all();
    }

    std::unique_ptr<rendezvous::ConnectXmpp> m_owned;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

}  // namespace pellam::test
