/*
 * Copies bytes both ways between two ByteStreams, each way through its own Direction buffer.
 * Stream events arrive in onEvent, which marks a side as ended on a clean close or finishes at
 * once on an error, then calls Circulate. Circulate pumps forward, then backward unless the first
 * pump finished the relay. pump empties its buffer before reading again. Once an ended side's
 * buffer is empty, finish closes both streams and calls onClosed, while a drain timer bounds how
 * long those last bytes may stay blocked.
 */
#include "rendezvous/tunnel/StreamRelay.h"

#include <cerrno>

#include <glib.h>

#include "rendezvous/runtime/ContextSources.h"

namespace pellam::rendezvous {

namespace {

// How long the bytes of a side that ended may take to reach the other side.
constexpr unsigned kDrainBoundMillis = 10'000;

}  // namespace

StreamRelay::StreamRelay(GMainContext* context, std::unique_ptr<ByteStream> first, std::unique_ptr<ByteStream> second)
    : m_context(context), m_first(std::move(first)), m_second(std::move(second))
{
    // Each Direction holds a 65536-byte buffer, so both are kept on the heap.
    m_forward = std::make_unique<Direction>();
    m_forward->from = m_first.get();
    m_forward->to = m_second.get();
    m_backward = std::make_unique<Direction>();
    m_backward->from = m_second.get();
    m_backward->to = m_first.get();
    // One handler serves both streams; onEvent tells the sides apart by the stream pointer.
    auto handler = [this](ByteStream* stream, int events, int error) { onEvent(stream, events, error); };
    m_first->setEventHandler(handler);
    m_second->setEventHandler(handler);
}

StreamRelay::~StreamRelay()
{
    Close();
}

void StreamRelay::Circulate()
{
    // pump returns false once finish has run, after which onClosed may have deleted this relay, so
    // the backward pump must not run.
    if (pump(*m_forward))
        pump(*m_backward);
}

void StreamRelay::Close()
{
    // The drain timer is removed on every call, before the closed check.
    DestroySource(m_drainBound);
    if (m_closed)
        return;
    m_closed = true;
    // Handlers are cleared first, so nothing these streams signal from now on reaches onEvent.
    m_first->setEventHandler({});
    m_second->setEventHandler({});
    m_first->close();
    m_second->close();
}

void StreamRelay::onEvent(ByteStream* stream, int events, int error)
{
    if (m_closed)
        return;
    if (events & SE_CLOSE) {
        if (error) {
            finish(error);
            return;
        }
        // The side reads as ended; what it sent before is already in the buffer.
        Direction& reading = stream == m_first.get() ? *m_forward : *m_backward;
        // Only the flag is set; the pump then writes what is buffered and finishes once the buffer
        // is empty.
        reading.ended = true;
    }
    Circulate();
}

// Reads only into an empty buffer, so each way holds at most one buffer of bytes in flight.
bool StreamRelay::pump(Direction& d)
{
    for (;;) {
        if (d.start < d.end) {
            std::size_t written = 0;
            int error = 0;
            const StreamResult result = d.to->write(d.buffer.data() + d.start, d.end - d.start, &written, &error);
            if (result == StreamResult::Block) {
                // An ended side whose last bytes cannot be written arms the drain bound. If the
                // other side stays blocked for kDrainBoundMillis, the relay finishes with
                // ETIMEDOUT.
                if (d.ended)
                    startDrainBound();
                return true;
            }
            if (result != StreamResult::Success) {
                finish(error ? error : EPIPE);
                return false;
            }
            // A short write advances start, and the loop retries the rest.
            d.start += written;
            continue;
        }
        // With the buffer fully written, both indices go back to the front so the next read can
        // use all 65536 bytes.
        d.start = d.end = 0;
        // Everything the ended side sent has been delivered, so the relay ends normally with 0.
        if (d.ended) {
            finish(0);
            return false;
        }
        std::size_t count = 0;
        int error = 0;
        const StreamResult result = d.from->read(d.buffer.data(), d.buffer.size(), &count, &error);
        if (result == StreamResult::Block)
            return true;
        if (result == StreamResult::Eos) {
            // Eos loops once more with an empty buffer, which reaches finish(0) above.
            d.ended = true;
        } else if (result == StreamResult::Success) {
            d.end = count;
        } else {
            finish(error ? error : EIO);
            return false;
        }
    }
}

void StreamRelay::finish(int error)
{
    Close();
    if (onClosed)
        onClosed(this, error);
}

void StreamRelay::startDrainBound()
{
    if (m_drainBound)
        return;
    m_drainBound = StartTimer(
        m_context, kDrainBoundMillis,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<StreamRelay*>(data);
            // The pointer is dropped before finish so that Close's DestroySource leaves the
            // running one-shot source alone.
            g_source_unref(self->m_drainBound);
            self->m_drainBound = nullptr;
            self->finish(ETIMEDOUT);
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace pellam::rendezvous
