// A ByteStream over a TCP socket on the worker thread's GLib context: either a connection that is
// already open (an accepted one) or one that connects asynchronously to a host and port (names
// resolved by GLib's resolver, never blocking the thread). The socket is non-blocking; readiness is
// watched only while a read or write is waiting for it, so an idle reader costs no wake-ups.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rendezvous/tunnel/ByteStream.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;
typedef struct _GCancellable GCancellable;

namespace pellam::rendezvous {

class SocketStream : public ByteStream {
public:
    // Takes over a connected socket.
    SocketStream(GMainContext* context, int fd);
    // Connects to host:port; SE_OPEN follows on success, SE_CLOSE with an error on failure.
    static std::unique_ptr<SocketStream> connectTo(GMainContext* context, const std::string& host, uint16_t port);
    ~SocketStream() override;

    StreamState state() const override { return m_state; }
    StreamResult read(void* buffer, std::size_t size, std::size_t* count, int* error) override;
    StreamResult write(const void* data, std::size_t size, std::size_t* count, int* error) override;
    void close() override;

    int fd() const { return m_fd; }

private:
    explicit SocketStream(GMainContext* context);
    void startConnect(const std::string& host, uint16_t port);
    void onConnected(int fd, int error);
    void watchRead();
    void watchWrite();
    void stopWatching();
    static int onReadReady(int fd, unsigned condition, void* self);
    static int onWriteReady(int fd, unsigned condition, void* self);

    GMainContext* m_context;
    int m_fd = -1;
    StreamState m_state = StreamState::Opening;
    GSource* m_readWatch = nullptr;
    GSource* m_writeWatch = nullptr;
    GCancellable* m_connecting = nullptr;
};

}  // namespace pellam::rendezvous
