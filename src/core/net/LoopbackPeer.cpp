/*
 * Looks for the client end of a loopback connection among this process's descriptors by listing
 * /proc/self/fd and comparing each socket's local and peer addresses.
 */
#include "core/net/LoopbackPeer.h"

#include <cstdlib>
#include <optional>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>

namespace pellam {

namespace {

std::optional<SocketAddress> socketName(int fd, bool peer) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    const int rc = peer ? ::getpeername(fd, address, &length) : ::getsockname(fd, address, &length);
    if (rc != 0)
        return std::nullopt;
    return SocketAddress(address, length);
}

}  // namespace

bool isOwnLoopbackConnection(const SocketAddress& remote, uint16_t listenPort) {
    if (!remote.isIPv4() || remote.ipv4Address() != INADDR_LOOPBACK)
        return false;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Entries that are not plain numbers, such as "." and "..", are skipped, and so is the
        // listing's own descriptor.
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(fds))
            continue;
        // getsockname fails on descriptors that are not sockets, so files and pipes drop out here.
        const auto local = socketName(static_cast<int>(fd), false);
        if (!local || !local->isIPv4() || local->ipv4Address() != remote.ipv4Address() ||
            local->port() != remote.port())
            continue;
        const auto peer = socketName(static_cast<int>(fd), true);
        // That socket must also be connected to the listener itself.
        if (peer && peer->isIPv4() && peer->ipv4Address() == INADDR_LOOPBACK &&
            peer->port() == listenPort) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

}  // namespace pellam
