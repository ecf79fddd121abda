// A non-blocking byte stream of the rendezvous layer, read and written on its worker thread: a
// local TCP connection or the reliable stream of a tunnel. Readiness is reported through one event
// handler with the bits below; a stream reports SE_READ (or SE_WRITE) once after a read (or write)
// that returned Block, when it can make progress again.
#pragma once

#include <cstddef>
#include <functional>

namespace pellam::rendezvous {

enum StreamEvent { SE_OPEN = 1, SE_READ = 2, SE_WRITE = 4, SE_CLOSE = 8 };

enum class StreamState { Opening, Open, Closed };

enum class StreamResult {
    Success,  // some bytes moved
    Block,    // nothing can move now; an event follows when it can
    Eos,      // the peer closed its side: no byte will follow
    Error,    // the stream failed; see the error code
};

class ByteStream {
public:
    // events: a combination of StreamEvent bits; error: 0 or an errno-style code with SE_CLOSE.
    using EventHandler = std::function<void(ByteStream* stream, int events, int error)>;

    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    virtual ~ByteStream() = default;

    virtual StreamState state() const = 0;
    // The errno-style code the stream closed with, for whoever takes it closed (its SE_CLOSE
    // went before a handler listened); 0 when it did not fail, or keeps no code.
    virtual int closeError() const { return 0; }
    // Reads up to size bytes into buffer; *count is set on Success only.
    virtual StreamResult read(void* buffer, std::size_t size, std::size_t* count, int* error) = 0;
    // Writes up to size bytes; *count (possibly less than size) is set on Success only.
    virtual StreamResult write(const void* data, std::size_t size, std::size_t* count, int* error) = 0;
    // Closes the stream; no event follows from it.
    virtual void close() = 0;

    // Replaces the handler; an empty one stops the events.
    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }

protected:
    // Calls the handler, which may destroy this stream: return at once afterwards.
    void signalEvent(int events, int error)
    {
        if (m_handler) {
            EventHandler handler = m_handler;  // the handler may replace itself
            handler(this, events, error);
        }
    }

private:
    EventHandler m_handler;
};

}  // namespace pellam::rendezvous
