// The far end of the XMPP socket that the client's fuzz target links in place of the real one
// (ScriptedXmppSocket.cpp): no network and no TLS. The target hands it the server's bytes one read
// at a time and sees what the client writes; STARTTLS succeeds on the next turn of the loop.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pellam::rendezvous {
class XmppSocket;
}

namespace pellam::fuzz {

struct ScriptedXmppServer {
    // The socket the client made (the last one alive), null before it and after it is gone.
    rendezvous::XmppSocket* socket = nullptr;
    // What the next reads return.
    std::string pending;
    // Set: once pending is read the server has closed the connection.
    bool closed = false;
    // Each write of the client, with whether TLS was up when it was written.
    std::function<void(std::string_view text, bool secure)> onWrite;

    // Makes the bytes readable and tells the client; what it leaves unread is dropped.
    void deliver(std::string_view bytes);
    // The server closes the connection.
    void close();
};

ScriptedXmppServer& scriptedXmppServer();

}  // namespace pellam::fuzz
