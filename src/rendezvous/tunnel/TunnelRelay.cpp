/*
 * Holds the two streams of one tunnel until both are open, then hands them to a StreamRelay. Start
 * allocates the object, which owns itself; only the idle source that end queues deletes it.
 * OnStreamEvent ends the tunnel when any stream is closed, starts the relay once both are Open,
 * and otherwise waits, bounded by the open timer. end closes whatever holds the streams, reports
 * through onEnded and schedules the deletion.
 */
#include "rendezvous/tunnel/TunnelRelay.h"

#include <cerrno>

#include <glib.h>

#include "rendezvous/runtime/ContextSources.h"

namespace pellam::rendezvous {

void TunnelRelay::Start(GMainContext* context, std::unique_ptr<ByteStream> first, std::unique_ptr<ByteStream> second,
                        std::function<void(int)> onEnded)
{
    auto* relay = new TunnelRelay(context, std::move(first), std::move(second), std::move(onEnded));
    relay->OnStreamEvent(nullptr, 0, 0);  // both may be open already
}

TunnelRelay::TunnelRelay(GMainContext* context, std::unique_ptr<ByteStream> first, std::unique_ptr<ByteStream> second,
                         std::function<void(int)> onEnded)
    : m_context(context), m_first(std::move(first)), m_second(std::move(second)), m_onEnded(std::move(onEnded))
{
    // StreamRelay's constructor installs its own handler on both streams, so this handler is no
    // longer called once the streams have moved into the relay.
    auto handler = [this](ByteStream* stream, int events, int error) { OnStreamEvent(stream, events, error); };
    m_first->setEventHandler(handler);
    m_second->setEventHandler(handler);
    m_openTimeout = StartTimer(
        m_context, static_cast<unsigned>(std::chrono::milliseconds(kOpenTimeout).count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<TunnelRelay*>(data);
            // The pointer is cleared before end, so the destructor does not remove this running
            // one-shot timer.
            g_source_unref(self->m_openTimeout);
            self->m_openTimeout = nullptr;
            self->end(ETIMEDOUT);
            return G_SOURCE_REMOVE;
        },
        this);
}

TunnelRelay::~TunnelRelay()
{
    DestroySource(m_openTimeout);
}

void TunnelRelay::OnStreamEvent(ByteStream*, int events, int error)
{
    if (m_ended)
        return;
    // Closed states are checked as well as SE_CLOSE, because the call from Start carries no event.
    if (m_first->state() == StreamState::Closed || m_second->state() == StreamState::Closed ||
        (events & SE_CLOSE)) {
        // A stream that failed before the relay listened (a tunnel without libnice fails as it
        // is made) tells why itself.
        if (error == 0)
            error = m_second->closeError() != 0 ? m_second->closeError() : m_first->closeError();
        end(error);
        return;
    }
    // A side is still Opening: wait for its next event or for the timeout.
    if (m_first->state() != StreamState::Open || m_second->state() != StreamState::Open)
        return;
    DestroySource(m_openTimeout);
    // m_first and m_second are empty from here on, which is why end closes through the relay in
    // this case.
    m_relay = std::make_unique<StreamRelay>(m_context, std::move(m_first), std::move(m_second));
    m_relay->onClosed = [this](StreamRelay*, int relayError) { OnRelayClose(relayError); };
    m_relay->Circulate();
}

void TunnelRelay::OnRelayClose(int error)
{
    end(error);
}

void TunnelRelay::end(int error)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_relay) {
        m_relay->Close();
    } else {
        m_first->setEventHandler({});
        m_second->setEventHandler({});
        m_first->close();
        m_second->close();
    }
    if (m_onEnded)
        m_onEnded(error);
    // Deleted from the context's queue: the stream or relay that called may still be on the stack.
    GSource* later = g_idle_source_new();
    g_source_set_callback(
        later, [](gpointer data) { delete static_cast<TunnelRelay*>(data); return G_SOURCE_REMOVE; }, this, nullptr);
    g_source_attach(later, m_context);
    // The attached context keeps the idle source alive; this reference is not needed.
    g_source_unref(later);
}

}  // namespace pellam::rendezvous
