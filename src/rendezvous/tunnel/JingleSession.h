// One Jingle tunnel session, and the tunnel's stream: reading and writing go to the session's ICE
// transport once it is open. The session's owner is whoever holds the stream; deleting it ends the
// session (a session-terminate to the peer) and closes the transport gracefully, so that what was
// written still reaches the peer.
//
// Candidates trickle (XEP-0176 transport-info): the offer (session-initiate) or the answer
// (session-accept) goes out as soon as the first local candidates exist, each later one follows in
// a transport-info, and the last message says end-of-candidates. The peer's candidates are checked
// as they come; until the peer says it has sent all of them (or kPeerCandidatesBound passes),
// checks that all failed do not end the stream. A responder whose offer holds a loopback candidate
// (a peer on the same machine limited to loopback) gathers on loopback too, unless its own
// configuration names its addresses.
//
// A session ended by the peer lets its stream drain: an open transport ends by itself once the
// peer's last bytes were read (within a bound); one that never opened ends at once.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rendezvous/tunnel/ByteStream.h"
#include "rendezvous/tunnel/IceTransport.h"
#include "rendezvous/tunnel/JingleMessage.h"
#include "rendezvous/tunnel/PortAllocator.h"
#include "rendezvous/tunnel/StunPortPredictionProxy.h"
#include "rendezvous/xmpp/Jid.h"

typedef struct _GSource GSource;

namespace pellam::rendezvous {

class SessionManager;

class JingleSession : public ByteStream {
public:
    enum class Role { Initiator, Responder };

    // How long the peer may take to send all its candidates before those it sent count as all.
    static constexpr unsigned kPeerCandidatesBoundMillis = 10'000;
    // The most candidates of the peer a session takes; the signalling may bring no more.
    static constexpr std::size_t kMaxRemoteCandidates = 64;
    // The most candidates port prediction adds in a session, however many server-reflexive ones
    // the peer sent: the ports of one candidate's whole cycle. With the peer's own, the checks of a
    // session go to at most kMaxRemoteCandidates + kMaxPredictedCandidates addresses and ports.
    static constexpr std::size_t kMaxPredictedCandidates = StunPortPredictionProxy::kOffsetCycle;

    JingleSession(std::shared_ptr<SessionManager*> manager, std::string sid, Role role, Jid local, Jid remote,
                  std::string description, std::unique_ptr<PortAllocatorSession> allocation);
    ~JingleSession() override;

    const std::string& id() const { return m_sid; }
    Role role() const { return m_role; }
    const Jid& remote() const { return m_remote; }
    const std::string& description() const { return m_description; }
    bool isEnded() const { return m_ended; }

    // Initiator: starts gathering and offers the session with the first candidates. Responder: the
    // same, accepting it.
    void Start();
    // Responder: refuses the offer.
    void Decline();

    // From the session manager: a message of the peer, or an error answer to one of ours.
    void OnMessage(const JingleMessage& message);
    void OnRequestFailed();

    StreamState state() const override;
    int closeError() const override { return m_failure; }
    StreamResult read(void* buffer, std::size_t size, std::size_t* count, int* error) override;
    StreamResult write(const void* data, std::size_t size, std::size_t* count, int* error) override;
    void close() override;

private:
    void onConfiguration(const PortConfiguration& config);
    // Sends the local candidates not sent yet: with the offer or answer first, then in
    // transport-info; the one after gathering ended says end-of-candidates.
    void offerCandidates();
    void applyRemote(const IceParameters& remote);
    // Candidates of the peer still to come keep failed checks from ending the transport.
    void updateExpectation();
    void peerCandidatesDone();
    void predictPorts();
    void send(JingleMessage message);
    void terminate(const std::string& reason);
    // Ends the stream with error (0: the peer ended it normally).
    void fail(int error);

    std::shared_ptr<SessionManager*> m_manager;
    std::string m_sid;
    Role m_role;
    Jid m_local;
    Jid m_remote;
    std::string m_description;
    std::unique_ptr<PortAllocatorSession> m_allocation;
    std::unique_ptr<IceTransport> m_transport;
    IceParameters m_pendingRemote;  // the peer's, until the transport exists
    bool m_remotePending = false;
    std::size_t m_remoteCandidates = 0;  // taken from the peer
    std::set<std::string> m_sentCandidates;
    bool m_offered = false;        // the initiate or accept went out
    bool m_gathered = false;       // every local candidate is known
    bool m_endSent = false;        // end-of-candidates went out
    bool m_peerGathered = false;   // the peer said end-of-candidates, or its time passed
    std::vector<StunPortPredictionProxy> m_predictions;
    std::size_t m_predictedCandidates = 0;
    GSource* m_predictionTimer = nullptr;
    GSource* m_peerBound = nullptr;
    GSource* m_drainBound = nullptr;
    bool m_ended = false;       // terminate sent or received
    bool m_failed = false;      // the stream reported its end
    int m_failure = 0;          // with this code
};

}  // namespace pellam::rendezvous
