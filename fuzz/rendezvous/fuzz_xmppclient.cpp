// The XMPP client's sign-in and open stream on a server's bytes: stream features, STARTTLS, SASL
// (SCRAM and PLAIN, success and failure), resource binding and the session, then the stanzas that
// reach the tasks a sign-on starts, as ConnectXmpp and TunnelService start them: presences, the
// answer to a server-information query, the keep-alive and ping tasks, and Jingle requests and
// answers for a session manager that holds an outgoing session to the computer. Its port
// allocator never delivers a configuration, so no ICE agent starts and nothing goes on the network.
//
// Input: one byte, then the server's bytes in reads separated by 0xFF (a byte that XML never
// holds). First byte bit 0 clear: the reads are the whole server side from its first stream header.
// Set: a canned sign-in (PLAIN, no session) runs first and the reads follow on the open stream.
// After the last read the server closes the connection.
//
// Random bytes are counted, not drawn (getrandom is replaced below), starting over for each input:
// byte n is n + n / 64, so each random text takes the next letters of A-Z a-z 0-9 + /, one letter
// further on at each round of the alphabet, and no two ids of an input are alike. Seeds can then
// answer the client's requests. After the canned sign-in (whose bind request is ABCDEFGHIJKLMNOP)
// the server-information query is QRSTUVWXYZabcdef, the outgoing Jingle session's id
// hijklmnopqrstuvw and the first Jingle request CDEFGHIJKLMNOPQR. A SCRAM sign-in draws its nonce
// ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef first: the bind request is then ghijklmnopqrstuv, the query
// wxyz0123456789+/ and the session's id CDEFGHIJKLMNOPQR.
//
// Beyond not crashing: every element the client writes parses back alone (so what it echoes of the
// server's is escaped), no credentials go out before TLS, an open client's JID is a resource of the
// account, a closed client stays closed, and a server-information result comes only from the
// computer that was asked.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <glib.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ScriptedXmppServer.h"
#include "rendezvous/runtime/WorkerThread.h"
#include "rendezvous/tunnel/PortAllocator.h"
#include "rendezvous/tunnel/SessionManager.h"
#include "rendezvous/tunnel/SessionManagerTask.h"
#include "rendezvous/xmpp/PingTask.h"
#include "rendezvous/xmpp/PresenceListenTask.h"
#include "rendezvous/xmpp/PresenceSendTask.h"
#include "rendezvous/xmpp/ServerInformationQueryTask.h"
#include "rendezvous/xmpp/XmppClient.h"
#include "rendezvous/xmpp/XmppClientSettings.h"
#include "rendezvous/xmpp/XmppPingTask.h"
#include "rendezvous/xmpp/XmppPump.h"
#include "rendezvous/xmpp/XmppSocket.h"
#include "rendezvous/xmpp/XmppStreamParser.h"

namespace {

using namespace pellam::rendezvous;
using pellam::fuzz::scriptedXmppServer;

bool g_countedRandom = false;
unsigned g_randomCounter = 0;

void check(bool condition) {
    if (!condition)
        std::abort();
}

const Jid kAccount("alice", "xmpp.test");
const Jid kComputer("alice@xmpp.test/srv_rdp_office");

const std::string kCannedSignIn[] = {
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' from='xmpp.test' id='s1' version='1.0'>"
    "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"
    "</stream:features>",
    "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>",
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' from='xmpp.test' id='s2' version='1.0'>"
    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
    "<mechanism>PLAIN</mechanism></mechanisms></stream:features>",
    "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>",
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' from='xmpp.test' id='s3' version='1.0'>"
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>",
    "<iq type='result' id='ABCDEFGHIJKLMNOP'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
    "<jid>alice@xmpp.test/rdp_fuzz</jid></bind></iq>",
};

// Sessions get no configuration: they stay before gathering, where no ICE agent exists.
class SilentAllocator : public PortAllocator {
    class Session : public PortAllocatorSession {
        void GetPortConfigurations(std::function<void(const PortConfiguration&)>) override {}
    };

public:
    std::unique_ptr<PortAllocatorSession> CreateSession(const std::string&,
                                                        const std::string&) override {
        return std::make_unique<Session>();
    }
};

const std::string kStreamHeader =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";

class OneStanza : public XmppStreamParser::Handler {
public:
    void onStreamOpen(const XmlElement&) override {}
    void onStanza(std::unique_ptr<XmlElement>) override { ++stanzas; }
    void onStanzaRefused(const XmlElement*, XmppStreamParser::Error why) override {
        tooLarge = why == XmppStreamParser::Error::TooLarge;
    }
    void onStreamClose() override {}
    void onStreamError(XmppStreamParser::Error) override { failed = true; }

    int stanzas = 0;
    bool tooLarge = false;  // refused for its size: an echo of what was near the caps
    bool failed = false;
};

void checkWrite(std::string_view text, bool secure) {
    if (text.starts_with("<?xml") || text == "</stream:stream>" ||
        text.find_first_not_of(" ") == std::string_view::npos)
        return;  // a stream header, the stream's end, the keep-alive
    OneStanza parsed;
    XmppStreamParser parser(parsed);
    const std::string stream = kStreamHeader + std::string(text);
    parser.feed(stream.data(), stream.size());
    check(!parsed.failed && (parsed.stanzas == 1 || parsed.tooLarge));
    if (text.starts_with("<auth") || text.starts_with("<response"))
        check(secure);
}

// Runs what the loop has ready; a loop that never settles is a fault.
void settle(WorkerThread& worker) {
    int turns = 0;
    while (g_main_context_iteration(worker.context(), FALSE)) check(++turns < 100000);
}

// What a sign-on starts, as ConnectXmpp and TunnelService start it.
class SignedOn : public SlotOwner {
public:
    explicit SignedOn(XmppClient& client)
        : m_sessions(client.pump().worker().context(), client.jid(), &m_allocator) {
        auto* query = new ServerInformationQueryTask(&client);
        query->SignalQueryResult.connect(
            this, [](const ConnectServerInfo& info) { check(info.jid == kComputer); });
        query->Send(kComputer);
        query->Start();
        (new PresenceListenTask(&client))->Start();
        (new PingTask(&client))->Start();
        (new XmppPingTask(&client))->Start();
        (new SessionManagerTask(&client, &m_sessions))->Start();
        m_outgoing = m_sessions.CreateSession(kComputer, "tunnel");
        auto* presence = new PresenceSendTask(&client);
        presence->Send();
        presence->Start();
    }

private:
    SilentAllocator m_allocator;
    SessionManager m_sessions;
    std::unique_ptr<JingleSession> m_outgoing;
};

}  // namespace

// The client's random texts, counted (see the top); the system's anywhere else.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned flags) {
    if (!g_countedRandom)
        return syscall(SYS_getrandom, buffer, length, flags);
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < length; ++i, ++g_randomCounter)
        bytes[i] = static_cast<unsigned char>(g_randomCounter + g_randomCounter / 64);
    return static_cast<ssize_t>(length);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static WorkerThread worker;  // never started: its loop runs here, between the reads
    g_countedRandom = true;
    g_randomCounter = 0;
    auto& server = scriptedXmppServer();
    server.pending.clear();
    server.closed = false;
    server.onWrite = checkWrite;

    XmppClientSettings settings;
    settings.user = kAccount.node();
    settings.host = kAccount.domain();
    settings.resource = "rdp_fuzz";
    settings.password = SecretBytes("Xmpp-Test-Pw1");
    settings.server = HostAddress("127.0.0.1", 5222);
    auto pump = std::make_unique<XmppPump>(worker, nullptr);
    XmppClient& client = *pump->client();
    std::unique_ptr<SignedOn> signedOn;
    bool closed = false;
    client.SignalStateChange.connect(pump.get(), [&](XmppEngine::State state) {
        check(!closed);
        closed = state == XmppEngine::STATE_CLOSED;
        if (state == XmppEngine::STATE_OPEN) {
            check(!client.jid().isBare() && client.jid().bareEquals(kAccount));
            signedOn = std::make_unique<SignedOn>(client);
        }
    });
    pump->DoLogin(settings, std::make_unique<XmppSocket>(worker));
    settle(worker);
    if (data[0] & 1) {
        for (const std::string& read : kCannedSignIn) {
            server.deliver(read);
            settle(worker);
        }
        check(client.GetState() == XmppEngine::STATE_OPEN);
    }
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t at = 0; at <= input.size();) {
        const std::size_t end = std::min(input.find('\xff', at), input.size());
        server.deliver(input.substr(at, end - at));
        settle(worker);
        at = end + 1;
    }
    server.close();
    settle(worker);
    pump.reset();  // the client goes first, as at a sign-out: the session manager outlives it
    signedOn.reset();
    settle(worker);
    g_countedRandom = false;
    return 0;
}
