// Another account of the test prosody (bob) that poses as a computer: it signs in with a "srv_rdp"
// resource, sends presences and queries straight to the user's resources, and pings them; a ping's
// answer comes back in order after everything sent before it has been read by its addressee.
#pragma once

#include <string>

#include "rendezvous/ConnectServerInfo.h"
#include "rendezvous/XmppNames.h"
#include "rendezvous/prosody_test_peer.h"
#include "rendezvous/xmpp_test_login.h"

namespace pellam::test {

class IntruderPeer {
public:
    explicit IntruderPeer(const Prosody& prosody) {
        auto settings = XmppTestLogin::settings("bob", Prosody::kPassword, prosody.domain(),
                                                prosody.port(), prosody.caFile());
        settings.resource = "srv_rdp_9";
        m_login.login(settings);
    }
    ::testing::AssertionResult waitForSignIn() { return m_login.waitForState(XmppEngine::STATE_OPEN); }

    void sendPresenceTo(const std::string& to) {
        XmlElement presence(QN_PRESENCE);
        presence.setAttr(QN_TO, to);
        send(presence);
    }
    // Sends an iq get with one child; true once its answer came back.
    bool ask(const std::string& to, const std::string& id, const QName& child) {
        XmlElement iq(QN_IQ);
        iq.setAttr(QN_TYPE, STR_GET);
        iq.setAttr(QN_TO, to);
        iq.setAttr(QN_ID, id);
        iq.addChild(child);
        send(iq);
        return m_login.waitForInput("id='" + id + "'");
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

private:
    void send(const XmlElement& stanza) {
        m_login.onWorker([&] { m_login.client().SendStanza(stanza); });
    }

    XmppTestLogin m_login;
};

}  // namespace pellam::test
