// The XMPP engine's states and close errors, with the numbering the rest of the layer reports.
#pragma once

namespace pellam::rendezvous {

struct XmppEngine {
    enum State {
        STATE_NONE = 0,
        STATE_START = 1,    // a login was asked for
        STATE_OPENING = 2,  // connecting, TLS, authentication and binding
        STATE_OPEN = 3,     // bound: stanzas flow
        STATE_CLOSED = 4,
    };

    enum Error {
        ERROR_NONE = 0,                // closed on request
        ERROR_XML = 1,                 // malformed or refused XML from the server
        ERROR_STREAM = 2,              // a stream error from the server, or an unexpected element
        ERROR_VERSION = 3,             // the server does not speak XMPP 1.0
        ERROR_UNAUTHORIZED = 4,        // the server rejected the credentials
        ERROR_TLS = 5,                 // no TLS offered, or the TLS handshake or certificate failed
        ERROR_AUTH = 6,                // no usable authentication mechanism, or a false server proof
        ERROR_BIND = 7,                // resource binding or session establishment failed
        ERROR_CONNECTION_CLOSED = 8,   // the connection ended without the stream's end
        ERROR_DOCUMENT_CLOSED = 9,     // the server ended the stream
        ERROR_SOCKET = 10,             // connecting, reading or writing failed
        ERROR_NETWORK_TIMEOUT = 11,    // the login did not finish in time
        ERROR_MISSING_USERNAME = 12,   // no user name to sign in with
    };
};

}  // namespace pellam::rendezvous
