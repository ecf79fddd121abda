/*
 * Runs one tunnel's Jingle session on an IceTransport and passes the transport's stream events
 * through. Start arms a bound on the wait for the peer's candidates and asks the allocator for a
 * port configuration. The configuration creates the transport, starts gathering and offers
 * candidates: first in session-initiate or session-accept, later in transport-info. Peer
 * candidates that come before the transport exists wait in m_pendingRemote. The transport is told
 * more peer candidates may come while the peer has not finished or port prediction still runs.
 * Every failure goes through fail, which stops the timers, closes the transport and signals
 * SE_CLOSE.
 */
#include "rendezvous/tunnel/JingleSession.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <glib.h>

#include "rendezvous/runtime/ContextSources.h"
#include "rendezvous/runtime/HostAddress.h"
#include "rendezvous/tunnel/SessionManager.h"

namespace pellam::rendezvous {

namespace {

// How often port prediction offers its next window of candidates while the transport connects.
constexpr unsigned kPredictionStepMillis = 200;
// How long a session the peer ended may take to deliver the peer's last bytes.
constexpr unsigned kDrainBoundMillis = 10'000;

}  // namespace

// m_manager points at a manager pointer that may be null; send, onConfiguration and the destructor
// test it before use.
JingleSession::JingleSession(std::shared_ptr<SessionManager*> manager, std::string sid, Role role, Jid local,
                             Jid remote, std::string description, std::unique_ptr<PortAllocatorSession> allocation)
    : m_manager(std::move(manager)),
      m_sid(std::move(sid)),
      m_role(role),
      m_local(std::move(local)),
      m_remote(std::move(remote)),
      m_description(std::move(description)),
      m_allocation(std::move(allocation))
{
}

JingleSession::~JingleSession()
{
    // Terminates unless already ended and destroys the timers, whose callbacks hold this, before
    // the session goes.
    close();
    if (SessionManager* manager = *m_manager)
        manager->Forget(this);
}

void JingleSession::Start()
{
    m_peerBound = StartTimer(
        (*m_manager)->context(), kPeerCandidatesBoundMillis,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<JingleSession*>(data);
            // The pointer is cleared before peerCandidatesDone so its DestroySource does not touch
            // the source that is now being removed by returning G_SOURCE_REMOVE.
            g_source_unref(self->m_peerBound);
            self->m_peerBound = nullptr;
            self->peerCandidatesDone();
            return G_SOURCE_REMOVE;
        },
        this);
    m_allocation->GetPortConfigurations([this](const PortConfiguration& config) { onConfiguration(config); });
}

void JingleSession::onConfiguration(const PortConfiguration& config)
{
    SessionManager* manager = *m_manager;
    if (m_failed || !manager)
        return;
    PortConfiguration gathering = config;
    gathering.includeLoopback =
        m_role == Role::Responder && m_remotePending &&
        std::any_of(m_pendingRemote.candidates.begin(), m_pendingRemote.candidates.end(),
                    [](const IceCandidate& c) { return HostAddress(c.ip, c.port).isLoopback(); });
    m_transport = std::make_unique<IceTransport>(
        manager->context(), m_role == Role::Initiator ? IceTransport::Role::Controlling : IceTransport::Role::Controlled,
        gathering);
    m_transport->onGatheringDone = [this] {
        // From here on the next offer carries end-of-candidates, even an offer with no fresh
        // candidate.
        m_gathered = true;
        offerCandidates();
    };
    m_transport->setEventHandler([this](ByteStream*, int events, int error) {
        if (events & SE_OPEN) {
            DestroySource(m_predictionTimer);
            DestroySource(m_peerBound);
            m_allocation->OnConnectionStateChange(m_transport->selectedPair());
        }
        if (events & SE_CLOSE) {
            // m_failed is set directly rather than through fail, so the SE_CLOSE below is
            // forwarded once and not twice.
            m_failed = true;
            DestroySource(m_drainBound);
            DestroySource(m_peerBound);
            if (error != 0 && !m_ended)
                terminate("failed-transport");  // no working pair: the peer learns why
        }
        signalEvent(events, error);
    });
    // Told before gathering, since the transport by default expects no more peer candidates and a
    // failed check would otherwise end it.
    updateExpectation();
    if (!m_transport->startGathering()) {
        terminate("failed-transport");
        // Without libnice there is no transport at all, whatever the network: said as such.
        fail(IceTransport::isLibraryLoaded() ? ENETUNREACH : ELIBACC);
        return;
    }
    // The host candidates exist now: they go out at once, later ones as they are found.
    offerCandidates();
    // Set after the first offer; candidates already sent are skipped by the dedup in
    // offerCandidates.
    m_transport->onNewCandidates = [this] { offerCandidates(); };
    if (m_remotePending) {
        m_remotePending = false;
        // std::exchange hands over the buffered parameters and leaves the buffer empty.
        applyRemote(std::exchange(m_pendingRemote, {}));
    }
}

void JingleSession::offerCandidates()
{
    if (m_ended || m_failed || !m_transport)
        return;
    IceParameters local = m_transport->localParameters();
    std::vector<IceCandidate> fresh;
    for (IceCandidate& candidate : local.candidates) {
        const std::string key = candidate.type + " " + candidate.ip + " " + std::to_string(candidate.port) + " " +
                                candidate.foundation;
        if (m_sentCandidates.insert(key).second)
            fresh.push_back(std::move(candidate));
    }
    const bool saysEnd = m_gathered && !m_endSent;
    // The offer waits for its first candidate (relayed ones only come later), or for the end.
    if (fresh.empty() && !saysEnd)
        return;
    JingleMessage message;
    message.sid = m_sid;
    message.hasTransport = true;
    message.transport = IceParameters{local.ufrag, local.pwd, std::move(fresh)};
    // Once the end has been sent, m_endSent keeps later calls with nothing fresh from sending
    // anything.
    message.endOfCandidates = m_gathered;
    // The first offer opens or accepts the session, and every later one is a transport-info. A
    // responder names the peer as initiator.
    if (m_offered) {
        message.action = "transport-info";
    } else if (m_role == Role::Initiator) {
        message.action = "session-initiate";
        message.initiator = m_local;
        message.description = m_description;
    } else {
        message.action = "session-accept";
        message.initiator = m_remote;
        message.responder = m_local;
        message.description = m_description;
    }
    m_offered = true;
    m_endSent = m_gathered;
    send(std::move(message));
}

void JingleSession::Decline()
{
    if (!m_ended)
        terminate("decline");
}

void JingleSession::OnMessage(const JingleMessage& message)
{
    if (m_failed)
        return;
    if (message.action == "session-terminate") {
        m_ended = true;
        // While the stream is open, the transport ends by itself after the peer's last bytes. The
        // drain timer fails the session with ETIMEDOUT if that takes more than ten seconds.
        if (m_transport && m_transport->state() == StreamState::Open) {
            // The transport ends by itself after the peer's last bytes; this bounds the wait.
            if (!m_drainBound)
                m_drainBound = StartTimer(
                    (*m_manager)->context(), kDrainBoundMillis,
                    [](gpointer data) -> gboolean {
                        auto* self = static_cast<JingleSession*>(data);
                        g_source_unref(self->m_drainBound);
                        self->m_drainBound = nullptr;
                        self->fail(ETIMEDOUT);
                        return G_SOURCE_REMOVE;
                    },
                    this);
        } else {
            // The peer's own checks found no working pair: as if ours had.
            fail(message.reason == "decline"            ? ECONNREFUSED
                 : message.reason == "failed-transport" ? ENETUNREACH
                                                        : ECONNABORTED);
        }
        return;
    }
    // Only messages the peer's role may send are applied; for example, a session-initiate that
    // reaches the initiator is ignored.
    const bool fromPeerRole = (message.action == "session-initiate" && m_role == Role::Responder) ||
                              (message.action == "session-accept" && m_role == Role::Initiator) ||
                              message.action == "transport-info";
    if (!fromPeerRole || !message.hasTransport)
        return;
    IceParameters remote = message.transport;
    // m_remoteCandidates never passes the bound, so room cannot wrap. With 3 places left, a
    // message of 5 candidates keeps its first 3, and its end-of-candidates still counts.
    const std::size_t room = kMaxRemoteCandidates - m_remoteCandidates;
    if (remote.candidates.size() > room)
        remote.candidates.resize(room);  // what passes the bound is dropped
    m_remoteCandidates += remote.candidates.size();
    applyRemote(remote);
    if (message.endOfCandidates)
        peerCandidatesDone();
}

void JingleSession::OnRequestFailed()
{
    m_ended = true;  // the peer never took the session: nothing to terminate
    fail(EHOSTUNREACH);
}

void JingleSession::applyRemote(const IceParameters& remote)
{
    if (!m_transport) {
        // The first buffered message supplies the credentials. Later ones add only their
        // candidates.
        if (!m_remotePending) {
            m_pendingRemote = remote;
            m_remotePending = true;
        } else {
            m_pendingRemote.candidates.insert(m_pendingRemote.candidates.end(), remote.candidates.begin(),
                                              remote.candidates.end());
        }
        return;
    }
    // The initiator predicts the ports of the peer's server-reflexive candidates (tunnels go to
    // the user's own account only).
    if (m_role == Role::Initiator) {
        for (const IceCandidate& candidate : remote.candidates) {
            if (candidate.type == "srflx")
                m_predictions.emplace_back(candidate);
        }
    }
    // The timer is started once, and only while the transport is opening. updateExpectation counts
    // it as more candidates to come.
    if (!m_predictions.empty() && !m_predictionTimer && m_transport->state() == StreamState::Opening) {
        // Checks that fail before the predicted candidates were offered do not end the transport.
        m_predictionTimer = StartTimer(
            (*m_manager)->context(), kPredictionStepMillis,
            [](gpointer data) -> gboolean {
                static_cast<JingleSession*>(data)->predictPorts();
                // The timer keeps running until predictPorts destroys it.
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    m_transport->setRemoteParameters(remote);
    updateExpectation();
}

void JingleSession::updateExpectation()
{
    if (m_transport)
        m_transport->setMoreRemoteCandidatesExpected(!m_peerGathered || m_predictionTimer);  // may end it
}

// Reached on the peer's end-of-candidates or when the bound timer fires, whichever comes first.
void JingleSession::peerCandidatesDone()
{
    m_peerGathered = true;
    DestroySource(m_peerBound);
    updateExpectation();
}

void JingleSession::predictPorts()
{
    bool more = false;
    for (StunPortPredictionProxy& proxy : m_predictions) {
        std::vector<IceCandidate> next = proxy.NextCandidates();
        // The cap is shared by all proxies, so once it is reached later proxies still advance but
        // add nothing.
        next.resize(std::min(next.size(), kMaxPredictedCandidates - m_predictedCandidates));
        m_predictedCandidates += next.size();
        m_transport->addRemoteCandidates(next);
        more |= !proxy.exhausted();
    }
    // Prediction stops when every proxy is exhausted or the cap is reached. The expectation is
    // then updated, and that may end the stream.
    if (more && m_predictedCandidates < kMaxPredictedCandidates)
        return;
    DestroySource(m_predictionTimer);
    updateExpectation();
}

void JingleSession::send(JingleMessage message)
{
    // Without a manager the message is dropped.
    if (SessionManager* manager = *m_manager)
        manager->Send(m_remote, message, m_sid);
}

void JingleSession::terminate(const std::string& reason)
{
    // Marked ended before sending, so close and Decline send no second terminate.
    m_ended = true;
    JingleMessage message;
    message.action = "session-terminate";
    message.sid = m_sid;
    message.reason = reason;
    send(std::move(message));
}

void JingleSession::fail(int error)
{
    // Runs once: the first error is kept in m_failure and signalled.
    if (m_failed)
        return;
    m_failed = true;
    m_failure = error;
    DestroySource(m_predictionTimer);
    DestroySource(m_peerBound);
    DestroySource(m_drainBound);
    if (m_transport)
        m_transport->close();
    signalEvent(SE_CLOSE, error);
}

StreamState JingleSession::state() const
{
    // A failed or closed session reads as Closed, whatever state its transport is in.
    if (m_failed)
        return StreamState::Closed;
    return m_transport ? m_transport->state() : StreamState::Opening;
}

StreamResult JingleSession::read(void* buffer, std::size_t size, std::size_t* count, int* error)
{
    // Before the transport exists, reads and writes block unless the session already failed.
    if (!m_transport)
        return m_failed ? StreamResult::Eos : StreamResult::Block;
    return m_transport->read(buffer, size, count, error);
}

StreamResult JingleSession::write(const void* data, std::size_t size, std::size_t* count, int* error)
{
    if (!m_transport)
        return m_failed ? StreamResult::Eos : StreamResult::Block;
    return m_transport->write(data, size, count, error);
}

void JingleSession::close()
{
    if (!m_ended)
        terminate("success");
    // Marks the session failed so later messages and configurations are ignored. Unlike fail,
    // close signals no SE_CLOSE.
    m_failed = true;
    DestroySource(m_predictionTimer);
    DestroySource(m_peerBound);
    DestroySource(m_drainBound);
    if (m_transport)
        m_transport->close();
}

}  // namespace pellam::rendezvous
