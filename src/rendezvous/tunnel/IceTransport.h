// The transport of one tunnel: a reliable libnice agent (ICE per RFC 5245 with libnice's
// pseudo-TCP on top) on the worker thread's GLib context, seen as a ByteStream once connected.
//
// Received bytes wait in a bounded inbox; when it is full the agent's receive callback is detached,
// so the bytes stay in pseudo-TCP's window and the sender is held back, while the agent's sockets
// keep being served (checks and acknowledgements go on). Writes never block: pseudo-TCP takes what
// fits and SE_WRITE follows when there is room again.
//
// Candidates are offered as they are found (trickle ICE): the host candidates exist once gathering
// has started, the server-reflexive and relayed ones follow as their servers answer, and checks
// run with whatever both sides know so far. When every check failed (libnice found no working
// pair), the stream ends with ENETUNREACH at once, unless more candidates may still come, the
// peer's or our own: libnice checks those as they come, and the stream ends only if they fail too.
//
// close() shuts the pseudo-TCP stream down after what was written, which the peer reads as its end.
// The agent then lingers, bounded, until the peer has seen the end, and releases its relay
// allocations before it goes; the transport object itself may be deleted at once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "rendezvous/tunnel/ByteStream.h"
#include "rendezvous/tunnel/IceCandidate.h"
#include "rendezvous/tunnel/PortConfiguration.h"

typedef struct _GMainContext GMainContext;
typedef struct _NiceAgent NiceAgent;
typedef struct _NiceCandidate NiceCandidate;
typedef struct _GSource GSource;

namespace pellam::rendezvous {

class IceTransport : public ByteStream {
public:
    enum class Role { Controlling, Controlled };
    // The candidate types of the pair that carries the stream, once it is open.
    struct SelectedPair {
        std::string localType;
        std::string remoteType;
        std::string protocol;
    };

    static constexpr std::size_t kInboxLimit = 256 * 1024;

    IceTransport(GMainContext* context, Role role, const PortConfiguration& config);
    ~IceTransport() override;

    // Whether libnice, which is loaded on first use, could be loaded: without it no transport
    // has an agent.
    static bool isLibraryLoaded();

    // Starts gathering local candidates with fresh random credentials; false when the agent
    // refused (no usable interface) or there is none (libnice could not be loaded). The host
    // candidates are there when it returns; onNewCandidates follows each later one, and
    // onGatheringDone the last.
    bool startGathering();
    std::function<void()> onNewCandidates;
    std::function<void()> onGatheringDone;
    // The local credentials and the candidates gathered so far.
    IceParameters localParameters() const;

    // The peer's credentials and candidates; may be called again with more candidates.
    void setRemoteParameters(const IceParameters& remote);
    void addRemoteCandidates(const std::vector<IceCandidate>& candidates);
    // Whether more of the peer's candidates may still come (none by default). Saying none when every
    // check has failed already ends the stream.
    void setMoreRemoteCandidatesExpected(bool expected);
    // Before the stream opened: every check of the candidates known so far failed.
    bool checksFailed() const { return m_checksFailed; }

    SelectedPair selectedPair() const;

    StreamState state() const override { return m_state; }
    StreamResult read(void* buffer, std::size_t size, std::size_t* count, int* error) override;
    StreamResult write(const void* data, std::size_t size, std::size_t* count, int* error) override;
    void close() override;

private:
    static void onGathered(NiceAgent*, unsigned streamId, void* self);
    static void onNewCandidate(NiceAgent*, NiceCandidate* candidate, void* self);
    static void onStateChanged(NiceAgent*, unsigned streamId, unsigned component, unsigned state, void* self);
    static void onWritable(NiceAgent*, unsigned streamId, unsigned component, void* self);
    static void onReceive(NiceAgent*, unsigned streamId, unsigned component, unsigned length, char* data, void* self);
    void attachReceive(bool on);
    void startEndProbe();
    bool probeEnd();
    void onRemoteEnded();
    // Ends the opening stream when no check is left that could still open it.
    void failWithoutPath();
    void disconnectAgent();

    GMainContext* m_context;
    NiceAgent* m_agent = nullptr;
    GSource* m_endProbe = nullptr;
    unsigned m_streamId = 0;
    std::string m_ufrag;
    std::string m_pwd;
    StreamState m_state = StreamState::Opening;
    std::deque<uint8_t> m_inbox;
    bool m_receiving = false;
    bool m_readBlocked = false;
    bool m_writeBlocked = false;
    bool m_remoteEnded = false;
    bool m_remoteSet = false;
    bool m_checksFailed = false;
    bool m_moreRemoteExpected = false;
    bool m_gathered = false;  // every local candidate is known
};

}  // namespace pellam::rendezvous
