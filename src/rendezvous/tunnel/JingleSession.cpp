#include "rendezvous/tunnel/JingleSession.h"

#include <cerrno>

#include <glib.h>

#include "rendezvous/runtime/ContextSources.h"
#include "rendezvous/tunnel/SessionManager.h"

namespace pellam::rendezvous {

namespace {

// How often port prediction offers its next window of candidates while the transport connects.
constexpr unsigned kPredictionStepMillis = 200;
// How long a session the peer ended may take to deliver the peer's last bytes.
constexpr unsigned kDrainBoundMillis = 10'000;

}  // namespace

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
    close();
    if (SessionManager* manager = *m_manager)
        manager->Forget(this);
}

void JingleSession::Start()
{
    m_allocation->GetPortConfigurations([this](const PortConfiguration& config) { onConfiguration(config); });
}

void JingleSession::onConfiguration(const PortConfiguration& config)
{
    SessionManager* manager = *m_manager;
    if (m_failed || !manager)
        return;
    m_transport = std::make_unique<IceTransport>(
        manager->context(), m_role == Role::Initiator ? IceTransport::Role::Controlling : IceTransport::Role::Controlled,
        config);
    m_transport->onGatheringDone = [this] { onGathered(); };
    m_transport->setEventHandler([this](ByteStream*, int events, int error) {
        if (events & SE_OPEN) {
            DestroySource(m_predictionTimer);
            m_allocation->OnConnectionStateChange(m_transport->selectedPair());
        }
        if (events & SE_CLOSE) {
            m_failed = true;
            DestroySource(m_drainBound);
            if (error != 0 && !m_ended)
                terminate("failed-transport");  // no working pair: the peer learns why
        }
        signalEvent(events, error);
    });
    if (!m_transport->startGathering()) {
        terminate("failed-transport");
        fail(ENETUNREACH);
    }
}

void JingleSession::onGathered()
{
    if (m_ended)
        return;
    JingleMessage message;
    message.sid = m_sid;
    message.description = m_description;
    message.hasTransport = true;
    message.transport = m_transport->localParameters();
    if (m_role == Role::Initiator) {
        message.action = "session-initiate";
        message.initiator = m_local;
    } else {
        message.action = "session-accept";
        message.initiator = m_remote;
        message.responder = m_local;
    }
    send(std::move(message));
    if (m_remotePending) {
        m_remotePending = false;
        applyRemote(m_pendingRemote);
    }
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
    const bool fromPeerRole = (message.action == "session-initiate" && m_role == Role::Responder) ||
                              (message.action == "session-accept" && m_role == Role::Initiator) ||
                              message.action == "transport-info";
    if (fromPeerRole && message.hasTransport)
        applyRemote(message.transport);
}

void JingleSession::OnRequestFailed()
{
    m_ended = true;  // the peer never took the session: nothing to terminate
    fail(EHOSTUNREACH);
}

void JingleSession::applyRemote(const IceParameters& remote)
{
    if (!m_transport) {
        m_pendingRemote = remote;
        m_remotePending = true;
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
    if (!m_predictions.empty() && !m_predictionTimer && m_transport->state() == StreamState::Opening) {
        // Checks that fail before the predicted candidates were offered do not end the transport.
        m_transport->setMoreRemoteCandidatesExpected(true);
        m_predictionTimer = StartTimer(
            (*m_manager)->context(), kPredictionStepMillis,
            [](gpointer data) -> gboolean {
                static_cast<JingleSession*>(data)->predictPorts();
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    m_transport->setRemoteParameters(remote);
}

void JingleSession::predictPorts()
{
    bool more = false;
    for (StunPortPredictionProxy& proxy : m_predictions) {
        m_transport->addRemoteCandidates(proxy.NextCandidates());
        more |= !proxy.exhausted();
    }
    if (more)
        return;
    DestroySource(m_predictionTimer);
    m_transport->setMoreRemoteCandidatesExpected(false);  // may end the transport at once
}

void JingleSession::send(JingleMessage message)
{
    if (SessionManager* manager = *m_manager)
        manager->Send(m_remote, message, m_sid);
}

void JingleSession::terminate(const std::string& reason)
{
    m_ended = true;
    JingleMessage message;
    message.action = "session-terminate";
    message.sid = m_sid;
    message.reason = reason;
    send(std::move(message));
}

void JingleSession::fail(int error)
{
    if (m_failed)
        return;
    m_failed = true;
    DestroySource(m_predictionTimer);
    DestroySource(m_drainBound);
    if (m_transport)
        m_transport->close();
    signalEvent(SE_CLOSE, error);
}

StreamState JingleSession::state() const
{
    if (m_failed)
        return StreamState::Closed;
    return m_transport ? m_transport->state() : StreamState::Opening;
}

StreamResult JingleSession::read(void* buffer, std::size_t size, std::size_t* count, int* error)
{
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
    m_failed = true;
    DestroySource(m_predictionTimer);
    DestroySource(m_drainBound);
    if (m_transport)
        m_transport->close();
}

}  // namespace pellam::rendezvous
