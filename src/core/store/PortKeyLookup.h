// The port-key lookup: one HTTPS GET of "/portkey2.php?name=<external address>&portkey=<port key>"
// on the port-key service, whose answer is the port at which a companion computer is reachable
// from outside its network. The service host is a setting, empty by default; while it is empty no
// request is made. The request verifies the server's certificate (against the system's
// authorities, or those of a file the settings name for a service with a private authority),
// follows no redirect, speaks HTTPS only and is bounded in time; only an answer of a port from 1
// to 65535 is used.
#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QString>

namespace pellam {

class PortKeyLookup {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    static constexpr std::chrono::milliseconds kTimeout{10000};
    // No answer of the service is longer; a longer body is not a port.
    static constexpr std::size_t kMaxAnswerBytes = 64;

    // The service host (a host name, optionally with ":port"); empty switches the lookup off.
    // Safe to call from any thread.
    static void setServiceHost(const QString& host);
    static QString serviceHost();
    // A PEM file of the authorities that may sign the service's certificate; empty: the system's.
    static void setServiceAuthority(const QString& pemFile);

    // The request address for a host, with both query values percent-encoded. Empty when the host
    // is empty or holds characters that do not belong in a host name.
    static QByteArray requestUrl(const QString& host, const QString& name, const QString& portkey);

    // The port that an answer body names, or nothing when the record is to stay unchanged (the
    // answer "404", a value that is not a port from 1 to 65535, an empty body).
    static std::optional<int> portFromAnswer(const QByteArray& body);

    // Sends the request for the configured service host and waits for it on the calling thread.
    // Nothing when the host is not set, the request fails, the status is not 200 or the answer
    // names no port.
    static std::optional<int> lookup(const QString& name, const QString& portkey);

    // The same with an explicit host (and authority file; empty: the system's), for tests.
    static std::optional<int> lookupOn(const QString& host, const QString& name,
                                       const QString& portkey, const QString& authority = {});
};

}  // namespace pellam
