// Another account of the test prosody (bob) that poses as a computer: it signs in with a "srv_rdp"
// resource, sends presences, queries and any stanza straight to the user's resources, and pings
// them; a ping's answer comes back in order after everything sent before it has been read by its
// addressee. From its sign-in on it keeps every stanza it receives, as a line "name type id".
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "rendezvous/prosody_test_peer.h"
#include "rendezvous/xmpp/ConnectServerInfo.h"
#include "rendezvous/xmpp/XmppNames.h"
#include "rendezvous/xmpp/XmppTask.h"
#include "rendezvous/xmpp_test_login.h"

namespace pellam::test {

class IntruderPeer {
public:
    explicit IntruderPeer(const Prosody& prosody) {
        auto settings = XmppTestLogin::settings("bob", Prosody::kPassword, prosody.domain(),
                                                prosody.port(), prosody.caFile());
        settings.resource = Jid(m_jid).resource();
        m_login.login(settings);
    }
    ::testing::AssertionResult waitForSignIn() {
        ::testing::AssertionResult open = m_login.waitForState(XmppEngine::STATE_OPEN);
        if (open)
            m_login.onWorker([this] { (new Recorder(&m_login.client(), *this))->Start(); });
        return open;
    }
    const std::string& jid() const { return m_jid; }

    void sendPresenceTo(const std::string& to) {
        XmlElement presence(QN_PRESENCE);
        presence.setAttr(QN_TO, to);
        send(presence);
    }
    // Sends an iq get with one child; true once its answer came back (after waitForSignIn).
    bool ask(const std::string& to, const std::string& id, const QName& child) {
        XmlElement iq(QN_IQ);
        iq.setAttr(QN_TYPE, STR_GET);
        iq.setAttr(QN_TO, to);
        iq.setAttr(QN_ID, id);
        iq.addChild(child);
        send(iq);
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, test::kHangGuard, [&] {
            return std::any_of(m_received.begin(), m_received.end(),
                               [&](const Received& r) { return r.id == id; });
        });
    }
    bool ping(const std::string& to, const std::string& id) {
        return ask(to, id, QName("urn:xmpp:ping", "ping"));
    }
    // The answer to the iq with this id, as received.
    std::string answer(const std::string& id) {
        const std::string input = m_login.input();
        const std::size_t at = input.find("id='" + id + "'");
        if (at == std::string::npos)
            return {};
        const std::size_t start = input.rfind("<iq", at);
        return input.substr(start, input.find("</iq>", at) + 5 - start);
    }
    bool wasAskedForServerInfo() {
        return m_login.input().find("<query xmlns='" + NS_PELLAM_SERVERINFO + "'") !=
               std::string::npos;
    }
    void send(const XmlElement& stanza) {
        m_login.onWorker([&] { m_login.client().SendStanza(stanza); });
    }
    // The lines of the stanzas received so far from senders of this bare JID.
    std::vector<std::string> receivedFrom(const Jid& bare) {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> lines;
        for (const Received& r : m_received)
            if (r.from.bareEquals(bare))
                lines.push_back(r.line);
        return lines;
    }

private:
    // Sees every incoming stanza and takes none.
    class Recorder : public XmppTask {
    public:
        Recorder(XmppTaskParent* parent, IntruderPeer& peer)
            : XmppTask(parent, HL_PEEK), m_peer(peer) {}

    protected:
        int ProcessStart() override { return STATE_BLOCKED; }
        bool HandleStanza(const XmlElement& stanza) override {
            const std::string& id = stanza.attr(QN_ID);
            std::lock_guard lock(m_peer.m_mutex);
            m_peer.m_received.push_back(
                Received{Jid(stanza.attr(QN_FROM)), id,
                         stanza.name().local + " " + stanza.attr(QN_TYPE) + " " + id});
            m_peer.m_changed.notify_all();
            return false;
        }

    private:
        IntruderPeer& m_peer;
    };

    struct Received {
        Jid from;
        std::string id;
        std::string line;
    };

    const std::string m_jid = "bob@xmpp.test/srv_rdp_9";
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
    XmppTestLogin m_login;  // last: its worker ends before what the recorder writes to
};

}  // namespace pellam::test
