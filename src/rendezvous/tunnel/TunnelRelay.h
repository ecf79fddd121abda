// Joins the two streams of one tunnelled connection: it waits until both are open (at most
// kOpenTimeout), then a StreamRelay copies between them until either side ends. It owns itself
// and both streams, and goes away by itself (after its callback returned) when it ends; onEnded
// tells why: 0 for a normal end, ETIMEDOUT when the tunnel did not open in time, or the error of
// the stream that failed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "rendezvous/tunnel/ByteStream.h"
#include "rendezvous/tunnel/StreamRelay.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace pellam::rendezvous {

class TunnelRelay {
public:
    static constexpr std::chrono::seconds kOpenTimeout{30};

    static void Start(GMainContext* context, std::unique_ptr<ByteStream> first, std::unique_ptr<ByteStream> second,
                      std::function<void(int error)> onEnded);
    ~TunnelRelay();

private:
    TunnelRelay(GMainContext* context, std::unique_ptr<ByteStream> first, std::unique_ptr<ByteStream> second,
                std::function<void(int)> onEnded);
    void OnStreamEvent(ByteStream* stream, int events, int error);
    void OnRelayClose(int error);
    // Closes what is still open, reports, and deletes this object once the current callback is over.
    void end(int error);

    GMainContext* m_context;
    std::unique_ptr<ByteStream> m_first;
    std::unique_ptr<ByteStream> m_second;
    std::unique_ptr<StreamRelay> m_relay;
    std::function<void(int)> m_onEnded;
    GSource* m_openTimeout = nullptr;
    bool m_ended = false;
};

}  // namespace pellam::rendezvous
