// One running program per user and profile: a start that finds the program running hands its
// launch URL (or an empty message, to bring the window forward) to the running program through a
// local socket and exits. The socket lies in the user's runtime folder ($XDG_RUNTIME_DIR, else a
// folder of mode 0700 of our own under the temporary folder), is reachable by the user only, and
// is named after the configuration folder, so that separate profiles run separately.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QString>

class QLocalServer;

namespace pellam {

class LaunchUrlChannel {
public:
    using Receiver = std::function<void(const QString& message)>;

    // The longest message taken: a launch URL is far shorter.
    static constexpr int kMaxMessageBytes = 8192;

    // The socket's path for the current user and configuration folder; empty when no safe folder
    // can be had.
    static QString socketPath();

    // Hands message to the program that listens at path; true once it confirmed taking it.
    static bool handOff(const QString& path, const QString& message,
                        std::chrono::milliseconds bound = std::chrono::seconds(5));

    explicit LaunchUrlChannel(Receiver receiver);
    ~LaunchUrlChannel();
    LaunchUrlChannel(const LaunchUrlChannel&) = delete;
    LaunchUrlChannel& operator=(const LaunchUrlChannel&) = delete;

    // Listens at path, replacing a socket file that no program listens at any more (call after
    // handOff failed). False when it cannot listen.
    bool listen(const QString& path);

private:
    Receiver m_receiver;
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace pellam
