// Why a sign-in failed, or a signed-in session ended, where its close code alone cannot say it:
// the steps that guard the account (a readable CA file, TLS with a verified certificate, STARTTLS
// before any credentials, the server's SCRAM signature, a bound address of the own account) and
// the server's part (a name that resolves, a stream that is XMPP) name what refused to go on and
// for which server; after the sign-in, whether the connection was lost or the account signed in
// elsewhere. A plain value: it goes with the close report from the worker thread to the main
// thread, where the Internet tab turns it into its alert.
#pragma once

#include <string>

namespace pellam::rendezvous {

struct SignInFailure {
    enum class Cause {
        None,                    // the close code says it all (connectivity, credentials, ...)
        CertificateRefused,      // the certificate did not verify: its authority, name or dates
        SecureConnectionFailed,  // the TLS handshake failed otherwise, or STARTTLS was refused
        NoStartTls,              // the XMPP server does not offer STARTTLS
        ServerProofFailed,       // the server's SCRAM messages did not prove it knows the password
        NotXmpp,                 // the server sent malformed, oversized or other data than XMPP
        ForeignBind,             // the server bound the sign-in to another account's address
        CaFileUnreadable,        // the CA file of the settings cannot be read (host: its path)
        NoAddress,               // the server's name does not resolve (host: that name)
        ConnectionLost,          // after the sign-in: the connection to the server ended
        SignedInElsewhere,       // after the sign-in: the same resource signed in elsewhere
        NoHttpsLibrary,          // libcurl, which asks the configuration service, is missing
    };

    Cause cause = Cause::None;
    // The server's name as it was checked: the account's domain, or the configuration host; for
    // an unreadable CA file, the file's path; for a name without address, that name.
    std::string host;
    // OpenSSL's text for a certificate or TLS failure ("certificate has expired"); may be empty.
    std::string reason;

    bool operator==(const SignInFailure&) const = default;
};

}  // namespace pellam::rendezvous
