// One running program per user and profile: a start that finds the program running hands its
// launch URL (or an empty message, to bring the window forward) to the running program through a
// local socket and exits. The socket lies in the user's runtime folder ($XDG_RUNTIME_DIR, else a
// folder of mode 0700 of our own under the temporary folder), is reachable by the user only, and
// is named after the configuration folder, so that separate profiles run separately.
//
// The running program serves at most kMaxConnections connections at once (more are closed at
// once) and drops a connection that has not sent its whole message within the message bound.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QString>

class QLocalServer;
class QLocalSocket;

namespace pellam {

class LaunchUrlChannel {
public:
    using Receiver = std::function<void(const QString& message)>;

    static constexpr int kMaxConnections = 8;
    // A hand-off takes a few milliseconds.
    static constexpr std::chrono::milliseconds kMessageBound{5000};

    // The socket's path for the current user and configuration folder; empty when no safe folder
    // can be had.
    static QString socketPath();

    // Hands message to the program that listens at path; true once it confirmed taking it.
    static bool handOff(const QString& path, const QString& message,
                        std::chrono::milliseconds bound = std::chrono::seconds(5));

    explicit LaunchUrlChannel(Receiver receiver,
                              std::chrono::milliseconds messageBound = kMessageBound);
    ~LaunchUrlChannel();
    LaunchUrlChannel(const LaunchUrlChannel&) = delete;
    LaunchUrlChannel& operator=(const LaunchUrlChannel&) = delete;

    // Listens at path, replacing a socket file that no program listens at any more (call after
    // handOff failed). False when it cannot listen.
    bool listen(const QString& path);

    // The connections being served now.
    int openConnections() const { return m_openConnections; }

private:
    void serve(QLocalSocket* socket);

    Receiver m_receiver;
    std::chrono::milliseconds m_messageBound;
    std::unique_ptr<QLocalServer> m_server;
    int m_openConnections = 0;
};

}  // namespace pellam
