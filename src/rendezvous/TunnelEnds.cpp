/*
 * Keeps, for each live tunnel, the first reason it ended with. Owners hold the entries while the
 * list holds them weakly, so a tunnel stops counting once its last shared_ptr goes. A nonzero
 * SignalTunnelEnded fails the unfailed entries to that computer, and failAll fails all of them.
 * Each access takes m_mutex, because one thread writes what another reads.
 */
#include "rendezvous/TunnelEnds.h"

#include <algorithm>

#include "rendezvous/ConnectXmpp.h"

namespace pellam::rendezvous {

TunnelEnds::TunnelEnds(ConnectXmpp& xmpp) {
    xmpp.SignalTunnelEnded.connect(this, [this](const Jid& computer, int error) {
        // Zero is a clean end and leaves every entry untouched.
        if (error != 0)
            fail(computer, error);
    });
}

std::shared_ptr<TunnelEnds::Entry> TunnelEnds::add(const Jid& computer) {
    auto entry = std::make_shared<Entry>(computer);
    std::lock_guard lock(m_mutex);
    // Pruning on each add keeps the list to held tunnels.
    std::erase_if(m_entries, [](const auto& e) { return e.expired(); });
    m_entries.push_back(entry);
    return entry;
}

int TunnelEnds::error(const Entry& entry) const {
    std::lock_guard lock(m_mutex);
    return entry.error;
}

void TunnelEnds::failAll(int error) {
    std::lock_guard lock(m_mutex);
    for (const auto& weak : m_entries)
        if (const auto entry = weak.lock(); entry && entry->error == 0)
            entry->error = error;
}

void TunnelEnds::fail(const Jid& computer, int error) {
    std::lock_guard lock(m_mutex);
    for (const auto& weak : m_entries)
        if (const auto entry = weak.lock(); entry && entry->error == 0 && entry->computer == computer)
            entry->error = error;
}

}  // namespace pellam::rendezvous
