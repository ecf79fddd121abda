// Copies bytes both ways between two open streams, each way through a bounded buffer: a side that
// cannot take more holds the other side back (it is simply not read), so no queue grows without
// bound. When either side ends, what it sent is delivered to the other (within a bound), then both
// streams are closed and onClosed reports it; an error closes both at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "rendezvous/tunnel/ByteStream.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace pellam::rendezvous {

class StreamRelay {
public:
    static constexpr std::size_t kBufferSize = 65536;

    StreamRelay(GMainContext* context, std::unique_ptr<ByteStream> first, std::unique_ptr<ByteStream> second);
    ~StreamRelay();
    StreamRelay(const StreamRelay&) = delete;
    StreamRelay& operator=(const StreamRelay&) = delete;

    // Starts moving bytes, those already waiting on either side first.
    void Circulate();
    // Closes both streams without a report.
    void Close();

    // error: 0 when a side ended normally. The relay may be deleted from here.
    std::function<void(StreamRelay*, int error)> onClosed;

    ByteStream* first() const { return m_first.get(); }
    ByteStream* second() const { return m_second.get(); }

private:
    struct Direction {
        ByteStream* from;
        ByteStream* to;
        std::array<uint8_t, kBufferSize> buffer;
        std::size_t start = 0;
        std::size_t end = 0;
        bool ended = false;
    };

    void onEvent(ByteStream* stream, int events, int error);
    // Moves what it can one way; false when the relay finished (and may be gone).
    bool pump(Direction& direction);
    void finish(int error);
    void startDrainBound();

    GMainContext* m_context;
    std::unique_ptr<ByteStream> m_first;
    std::unique_ptr<ByteStream> m_second;
    std::unique_ptr<Direction> m_forward;   // first to second
    std::unique_ptr<Direction> m_backward;  // second to first
    GSource* m_drainBound = nullptr;
    bool m_closed = false;
};

}  // namespace pellam::rendezvous
