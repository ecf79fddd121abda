// How the device's tunnels ended, shared by the worker thread, which learns it (ConnectXmpp's
// SignalTunnelEnded, emitted in the same turn in which the tunnel closed its local connection), and
// the creator's thread, which asks when a session's connection has closed. The worker knows a
// tunnel only by its computer's JID: a failure counts for every tunnel to that computer that is
// still held and has no reason yet. So it is only ever read to say why a connection closed, never
// taken as a reason to close one.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "rendezvous/runtime/SlotOwner.h"
#include "rendezvous/xmpp/Jid.h"

namespace pellam::rendezvous {

class ConnectXmpp;

class TunnelEnds : public SlotOwner {
public:
    // Why one tunnel ended: 0 while it has not failed, an errno value, kSignedOut or kChatLost.
    struct Entry {
        explicit Entry(Jid computer) : computer(std::move(computer)) {}
        const Jid computer;
        int error = 0;
    };
    // The reasons of tunnels closed because the account signed out, or lost its connection.
    static constexpr int kSignedOut = -1;
    static constexpr int kChatLost = -2;

    // Connected to xmpp's SignalTunnelEnded on the creator's thread, before the worker emits.
    explicit TunnelEnds(ConnectXmpp& xmpp);

    // A new tunnel to computer; it counts while the entry is held.
    std::shared_ptr<Entry> add(const Jid& computer);
    // The reason of entry (0: none).
    int error(const Entry& entry) const;
    // Every held tunnel without a reason gets error.
    void failAll(int error);

private:
    void fail(const Jid& computer, int error);

    mutable std::mutex m_mutex;
    std::vector<std::weak_ptr<Entry>> m_entries;
};

}  // namespace pellam::rendezvous
