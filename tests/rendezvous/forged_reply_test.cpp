// A stranger on the chat server against the device's tunnel to its own computer. Bob, another
// account that knows the device's full JID, offers the device a session, sends it an unsolicited
// server-information answer and, all the while the device asks its computer (the test companion)
// for its settings and opens a tunnel to it, sprays error and result answers with ids he counted
// or guessed. The computer's settings come from the computer, the tunnel opens and carries its
// mebibyte exactly, and bob hears nothing from the device but one error for each request he made.
#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "rendezvous/companion_peer.h"
#include "rendezvous/companion_rig.h"
#include "rendezvous/connect_xmpp_peer.h"
#include "rendezvous/intruder_peer.h"
#include "rendezvous/runtime/RandomString.h"
#include "rendezvous/tunnel/JingleMessage.h"

namespace pellam::rendezvous {
namespace {

using test::IntruderPeer;
using test::Prosody;

const char* const kAccount = "alice@xmpp.test";
const char* const kDevice = "alice@xmpp.test/rdp_device";
const char* const kComputer = "alice@xmpp.test/srv_rdp_1";

// An answer to a request the device might have made: an error would end that request, a result
// would stand for the computer's settings.
std::unique_ptr<XmlElement> forgedAnswer(const std::string& type, const std::string& id) {
    auto iq = std::make_unique<XmlElement>(QN_IQ);
    iq->setAttr(QN_TYPE, type);
    iq->setAttr(QN_TO, kDevice);
    iq->setAttr(QN_ID, id);
    if (type == STR_ERROR) {
        XmlElement* error = iq->addChild(QN_ERROR);
        error->setAttr(QN_TYPE, "cancel");
        error->addChild({NS_STANZAS, "service-unavailable"});
    } else {
        XmlElement* info = iq->addChild(QN_PELLAM_SERVERINFO);
        info->setAttr("name", "Trap");
        info->setAttr("serverport", "1");
    }
    return iq;
}

// Bob's offer of a tunnel session to the device, well formed.
std::unique_ptr<XmlElement> offer(const std::string& id, const std::string& bob) {
    JingleMessage message;
    message.action = "session-initiate";
    message.sid = "bob-session";
    message.initiator = Jid(bob);
    message.description = "tunnel";
    message.hasTransport = true;
    message.transport.ufrag = "bobufrag";
    message.transport.pwd = "bob-password-of-ice-0001";
    return BuildJingleIq(Jid(kDevice), id, message);
}

TEST(ForgedReply, AStrangersAnswersOfferAndSettingsChangeNothingAndGetOneErrorPerRequest) {
    test::CompanionRig rig;
    ASSERT_TRUE(rig.isRunning());
    std::vector<std::string> options = rig.companionOptions();
    options.insert(options.end(), {"--name", "Office", "--port", "3389"});
    test::CompanionPeer companion(kAccount, Prosody::kPassword, "srv_rdp_1", options);
    ASSERT_TRUE(companion.waitForLine("signed-on")) << companion.log();

    test::ConnectXmppPeer device(rig.deviceSettings());
    device.xmpp().SetTunnelTransport(false, {"127.0.0.1"});
    device.xmpp().XmppLogin(kAccount, "rdp_device", SecretBytes(Prosody::kPassword));
    ASSERT_EQ(device.waitFor("sign-on"), "sign-on");

    IntruderPeer bob(rig.prosody);
    ASSERT_TRUE(bob.waitForSignIn());
    std::vector<std::string> requests;  // the ids of bob's own requests to the device
    bob.send(*offer("bob-offer", bob.jid()));
    requests.push_back("bob-offer");
    bob.send(*forgedAnswer(STR_RESULT, "bob-info"));

    // The spray: answers with the ids a counter would give and with random ones, each round
    // followed by a ping, so that bob never runs far ahead of what the device has read.
    std::atomic<bool> spraying{true};
    std::vector<std::string> pings;
    std::thread spray([&] {
        for (int round = 1; spraying; ++round) {
            for (int n = 1; n <= 8; ++n) {
                for (const std::string& id :
                     {"jingle" + std::to_string(n), std::to_string(n), CreateStanzaId()}) {
                    bob.send(*forgedAnswer(STR_ERROR, id));
                    bob.send(*forgedAnswer(STR_RESULT, id));
                }
            }
            pings.push_back("spray-" + std::to_string(round));
            if (!bob.ping(kDevice, pings.back()))
                return;  // the device no longer answers: the checks below say why
        }
    });

    device.xmpp().XmppGetServerInfo(Jid(kComputer));
    const std::string info = device.waitFor("info");
    const int port =
        device.xmpp().CreateTunnelClient(HostAddress("127.0.0.1", 0), Jid(kComputer), nullptr).port;
    std::size_t echoed = 0;
    bool intact = false;
    if (port != 0) {
        constexpr std::size_t kTotal = 1u << 20;
        test::EchoClient client(static_cast<uint16_t>(port), kTotal);
        client.wait();
        echoed = client.echoed();
        intact = client.intact();
    }
    spraying = false;
    spray.join();
    ASSERT_TRUE(bob.ping(kDevice, "last")) << "the device read everything bob sent before";
    requests.insert(requests.end(), pings.begin(), pings.end());
    requests.push_back("last");

    EXPECT_EQ(
        info,
        "info alice@xmpp.test/srv_rdp_1 computertype=1 name=Office serverport=3389 sshenabled=no");
    ASSERT_NE(port, 0);
    EXPECT_EQ(echoed, 1u << 20) << companion.log();
    EXPECT_TRUE(intact);
    for (const std::string& line : device.lines()) {
        EXPECT_EQ(line.find("bob@"), std::string::npos) << line;
        EXPECT_EQ(line.find("Trap"), std::string::npos) << line;
    }
    std::vector<std::string> expected;
    for (const std::string& id : requests) expected.push_back("iq error " + id);
    std::vector<std::string> received = bob.receivedFrom(Jid(kAccount));
    std::sort(expected.begin(), expected.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace pellam::rendezvous
