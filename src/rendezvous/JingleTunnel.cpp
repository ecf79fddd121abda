/*
 * Maps a TunnelEnds reason to a localized alert text and ties the listener's release to the
 * tunnel's lifetime; failure() runs sync first so that a reason the worker just set is read.
 */
#include "rendezvous/JingleTunnel.h"

#include <cerrno>

#include "platform/system/Localize.h"

namespace pellam::rendezvous {

std::string JingleTunnel::failureText(int error) {
    if (error == 0)
        return {};
    // Bridge reasons are checked before errno values; any other nonzero code, such as ECONNRESET,
    // gets the lost-connection text.
    const char* text = error == TunnelEnds::kSignedOut            ? kSignedOutText
                       : error == TunnelEnds::kChatLost           ? kChatLostText
                       : error == ETIMEDOUT                       ? kTimedOutText
                       : error == EACCES || error == ECONNREFUSED ? kRefusedText
                       : error == ENETUNREACH                     ? kNoPathText
                       : error == ELIBACC                         ? kNoIceLibraryText
                                                                  : kBrokenText;
    return platform::localizedString(text, text).toStdString();
}

JingleTunnel::JingleTunnel(int port, std::shared_ptr<TunnelEnds> ends,
                           std::shared_ptr<TunnelEnds::Entry> entry,
                           std::shared_ptr<const std::function<void()>> failed,
                           std::function<void()> sync, std::function<void()> release)
    : m_port(port),
      m_ends(std::move(ends)),
      m_entry(std::move(entry)),
      m_failed(std::move(failed)),
      m_sync(std::move(sync)),
      m_release(std::move(release)) {}

// Destroying the tunnel also drops m_failed, which expires the bridge's weak reference to it, so
// the session is no longer told of failures.
JingleTunnel::~JingleTunnel() {
    m_release();
}

std::string JingleTunnel::failure() const {
    m_sync();
    return failureText(m_ends->error(*m_entry));
}

}  // namespace pellam::rendezvous
