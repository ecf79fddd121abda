// Turns the socket of a connection accepted by the tunnel listener into the local stream of that
// connection; the stream takes the socket over.
#pragma once

#include <memory>

#include "rendezvous/tunnel/ByteStream.h"

typedef struct _GMainContext GMainContext;

namespace pellam::rendezvous {

class ISocketToStream {
public:
    virtual ~ISocketToStream() = default;
    virtual std::unique_ptr<ByteStream> SocketToStream(GMainContext* context, int fd) = 0;
};

}  // namespace pellam::rendezvous
