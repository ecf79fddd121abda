// The jingle-info task against prosody (which does not serve the extension): the query goes out
// and its error answer changes nothing; a push from another account is refused, one from another
// resource of the own account is taken.
#include <mutex>

#include <gtest/gtest.h>

#include "rendezvous/prosody_test_peer.h"
#include "rendezvous/xmpp/JingleInfoTask.h"
#include "rendezvous/xmpp/XmppClient.h"
#include "rendezvous/xmpp/XmppNames.h"
#include "rendezvous/xmpp_test_login.h"

namespace pellam::rendezvous {
namespace {

using test::Prosody;
using test::XmppTestLogin;

std::unique_ptr<XmppTestLogin> signIn(const Prosody& prosody, const std::string& user, const std::string& resource)
{
    auto login = std::make_unique<XmppTestLogin>();
    XmppClientSettings settings =
        XmppTestLogin::settings(user, Prosody::kPassword, prosody.domain(), prosody.port(), prosody.caFile());
    settings.resource = resource;
    login->login(settings);
    EXPECT_TRUE(login->waitForState(XmppEngine::STATE_OPEN));
    return login;
}

void push(XmppTestLogin& from, const std::string& to, const std::string& id, const std::string& token)
{
    from.onWorker([&] {
        XmlElement iq(QN_IQ);
        iq.setAttr(QN_TYPE, STR_SET);
        iq.setAttr(QN_TO, to);
        iq.setAttr(QN_ID, id);
        XmlElement* query = iq.addChild(QName(NS_JINGLE_INFO, "query"));
        query->addChild(QName(NS_JINGLE_INFO, "relay"))->addChild(QName(NS_JINGLE_INFO, "token"))->addText(token);
        from.client().SendStanza(iq);
    });
}

TEST(JingleInfoProsody, QueriesAndTakesPushesOfTheOwnAccountOnly)
{
    Prosody prosody;
    ASSERT_TRUE(prosody.isRunning());
    std::unique_ptr<XmppTestLogin> device = signIn(prosody, "alice", "rdp_device");
    std::unique_ptr<XmppTestLogin> sibling = signIn(prosody, "alice", "rdp_other");
    std::unique_ptr<XmppTestLogin> stranger = signIn(prosody, "bob", "rdp_bob");

    std::mutex mutex;
    std::vector<std::string> tokens;
    std::string deviceJid;
    device->onWorker([&] {
        deviceJid = device->client().jid().str();
        auto* task = new JingleInfoTask(&device->client());
        task->SignalJingleInfoReady.connect(&tokens, [&](const std::string& token, const auto&, const auto&) {
            std::lock_guard lock(mutex);
            tokens.push_back(token);
        });
        task->RefreshJingleInfoNow();
        task->Start();
    });
    // The query went out (the only request of the device) and came back refused.
    ASSERT_TRUE(device->waitForInput("service-unavailable"));
    EXPECT_NE(device->output().find(NS_JINGLE_INFO), std::string::npos);

    // Not taken: the client refuses it like any unhandled request.
    push(*stranger, deviceJid, "push-bob", "from-bob");
    ASSERT_TRUE(stranger->waitForInput("push-bob"));
    // Taken, and answered.
    push(*sibling, deviceJid, "push-own", "from-own");
    ASSERT_TRUE(sibling->waitForInput("push-own"));
    device->onWorker([] {});  // the task stepped before the worker runs this
    std::lock_guard lock(mutex);
    EXPECT_EQ(tokens, std::vector<std::string>{"from-own"});
}

}  // namespace
}  // namespace pellam::rendezvous
