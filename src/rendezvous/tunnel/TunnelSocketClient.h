// The device's end of the tunnels: a tunnel request opens a listener on the loopback address that
// takes exactly one connection and then closes (or closes when none came within the tunnel's open
// time-out, or when its requester lets go of it). It takes only a connection made by this very
// process, by the same rule as the SSH tunnel's listener: another program's connection is closed
// unread and the listener waits on, so nothing else on the machine can ride a tunnel. The
// connection it takes is relayed through a new tunnel to the server JID of the latest request. A
// request for the address of a listener that is still waiting reuses it and only changes the JID.
#pragma once

#include <memory>

#include "rendezvous/runtime/HostAddress.h"
#include "rendezvous/runtime/Signal.h"
#include "rendezvous/tunnel/ISocketToStream.h"
#include "rendezvous/tunnel/TunnelSessionClient.h"
#include "rendezvous/xmpp/Jid.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace pellam::rendezvous {

class TunnelSocketClient {
public:
    TunnelSocketClient(GMainContext* context, TunnelSessionClient* tunnels);
    ~TunnelSocketClient();
    TunnelSocketClient(const TunnelSocketClient&) = delete;
    TunnelSocketClient& operator=(const TunnelSocketClient&) = delete;

    // Listens on requested (a loopback address; port 0 picks a free one) for the next connection to
    // server; actual receives the address really bound. False when the address is not loopback or
    // cannot be bound, and actual is left alone.
    bool CreateTunnelListenerToServer(const Jid& server, const HostAddress& requested, HostAddress* actual);

    // The factory of local streams; null: plain socket streams.
    void SetSocketToStream(std::unique_ptr<ISocketToStream> factory) { m_factory = std::move(factory); }
    ISocketToStream* socketToStream() const { return m_factory.get(); }

    // A tunnel ended: its server JID and 0, or why it failed (ETIMEDOUT: it did not open in time;
    // ENETUNREACH: no network path to the computer was found).
    Signal<const Jid&, int> SignalTunnelEnded;

    bool isListening() const { return m_listener >= 0; }
    // Stops waiting for a connection; tunnels already running go on.
    void CloseListener();

private:
    void OnListenerConnect();

    GMainContext* m_context;
    TunnelSessionClient* m_tunnels;
    Jid m_server;
    std::unique_ptr<ISocketToStream> m_factory;
    int m_listener = -1;
    HostAddress m_bound;
    GSource* m_watch = nullptr;
    GSource* m_expiry = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace pellam::rendezvous
