// Tells whether a connection that reached a loopback listener comes from a socket of this very
// process, so that a local listener can refuse every other program on the machine.
#pragma once

#include <cstdint>

#include "core/net/SocketAddress.h"

namespace pellam {

// True when one of this process's sockets has the local address remote and is connected to
// 127.0.0.1:listenPort.
bool isOwnLoopbackConnection(const SocketAddress& remote, uint16_t listenPort);

}  // namespace pellam
