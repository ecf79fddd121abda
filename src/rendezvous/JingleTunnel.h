// One session's rendezvous tunnel as the session controller holds it, on the main thread: the
// port its listener bound and why it failed. Its entry in TunnelEnds and the session's failure
// handler live as long as it does, so the bridge can tell the session of a failure only while
// the session still holds its tunnel. Letting go of it closes its listener if that still waits
// for the session's connection.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/session/RendezvousService.h"
#include "rendezvous/TunnelEnds.h"

namespace pellam::rendezvous {

class JingleTunnel : public RendezvousTunnel {
public:
    // The alert texts of a failed tunnel.
    static constexpr const char* kTimedOutText =
        "The computer did not answer. Make sure its companion program is running.";
    static constexpr const char* kRefusedText = "The computer refused the connection.";
    static constexpr const char* kBrokenText = "The connection to the computer was lost.";
    static constexpr const char* kNoPathText =
        "No network path to the computer was found. A firewall may be blocking it.";
    static constexpr const char* kSignedOutText =
        "The session ended because you signed out of your chat account.";
    static constexpr const char* kChatLostText =
        "The session ended because the connection to your chat account was lost. Sign in again "
        "in the Internet tab.";
    static constexpr const char* kNoIceLibraryText =
        "Tunnels to computers need the library libnice, which is not installed. Install the "
        "package libnice10 (apt install libnice10) and try again.";
    // The text of a TunnelEnds reason; empty for 0.
    static std::string failureText(int error);

    // sync waits (bounded) until the worker thread has handled what came before; release closes
    // the listener (bounded wait), run by the destructor.
    JingleTunnel(int port, std::shared_ptr<TunnelEnds> ends,
                 std::shared_ptr<TunnelEnds::Entry> entry,
                 std::shared_ptr<const std::function<void()>> failed, std::function<void()> sync,
                 std::function<void()> release);
    ~JingleTunnel() override;
    JingleTunnel(const JingleTunnel&) = delete;
    JingleTunnel& operator=(const JingleTunnel&) = delete;

    int port() const override { return m_port; }
    std::string failure() const override;

private:
    int m_port;
    std::shared_ptr<TunnelEnds> m_ends;
    std::shared_ptr<TunnelEnds::Entry> m_entry;
    std::shared_ptr<const std::function<void()>> m_failed;
    std::function<void()> m_sync;
    std::function<void()> m_release;
};

}  // namespace pellam::rendezvous
