// One running program per user and profile: a start that finds the program running hands its
// launch URL (or an empty message, to bring the window forward) to the running program through a
// local socket and exits. The socket lies in the user's runtime folder ($XDG_RUNTIME_DIR, else a
// folder of mode 0700 of our own under the temporary folder), is reachable by the user only, and
// is named after the configuration folder, so that separate profiles run separately.
//
// The running program serves at most kMaxConnections connections at once (more are closed at
// once) and drops a connection that has not sent its whole message within the message bound. Its
// socket is never taken from it: a start replaces only a socket file that no program answers at
// any more, and a start that finds the program running but not taking its message says so and
// ends; it never runs as a second program on the same settings.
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

    enum class HandOff {
        Taken,      // the running program confirmed taking the message
        NoProgram,  // no program answers at the path (none, or a socket file that was left)
        NotTaken,   // a program answers but did not take it (it refused it, or did not confirm)
    };
    // Hands message to the program that listens at path.
    static HandOff handOff(const QString& path, const QString& message,
                           std::chrono::milliseconds bound = std::chrono::seconds(5));

    explicit LaunchUrlChannel(Receiver receiver,
                              std::chrono::milliseconds messageBound = kMessageBound);
    ~LaunchUrlChannel();
    LaunchUrlChannel(const LaunchUrlChannel&) = delete;
    LaunchUrlChannel& operator=(const LaunchUrlChannel&) = delete;

    enum class Listening {
        Yes,
        Taken,   // another program listens at path (it started meanwhile): hand off to it
        Failed,  // no socket can be made there
    };
    // Listens at path, replacing a socket file that no program answers at any more (call after
    // handOff found no program).
    Listening listen(const QString& path);

    // The connections being served now.
    int openConnections() const { return m_openConnections; }

private:
    void serve(QLocalSocket* socket);
    // Whether a program answers at path: a socket file that refuses connections is one left by a
    // program that ended.
    static bool isAnswered(const QString& path);

    Receiver m_receiver;
    std::chrono::milliseconds m_messageBound;
    std::unique_ptr<QLocalServer> m_server;
    int m_openConnections = 0;
};

}  // namespace pellam
