// Why a sign-in failed where its close code alone cannot say it: the steps that guard the account
// (TLS with a verified certificate, STARTTLS before any credentials, the server's SCRAM signature)
// name what refused to go on and for which server. A plain value: it goes with the close report
// from the worker thread to the main thread, where the Internet tab turns it into its alert.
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
    };

    Cause cause = Cause::None;
    // The server's name as it was checked: the account's domain, or the configuration host.
    std::string host;
    // OpenSSL's text for a certificate or TLS failure ("certificate has expired"); may be empty.
    std::string reason;

    bool operator==(const SignInFailure&) const = default;
};

}  // namespace pellam::rendezvous
