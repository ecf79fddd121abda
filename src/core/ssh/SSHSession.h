// One SSH-2 client session of the SSH library (libssh2) over a TCP connection that is already open:
// start-up, the host key's MD5 fingerprint, password and keyboard-interactive sign-in, one direct
// TCP/IP channel, and non-blocking channel reads and writes.
//
// Every byte the library reads comes through the connection (readDataToBuffer, never waiting);
// the library writes to the connection's socket itself. Start-up, sign-in and the channel's
// opening block the calling thread, at most kBlockingBound per step; afterwards the session is
// non-blocking. Every block the library frees is wiped first, so the password it copied leaves no
// trace. The session belongs to the thread that made it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QByteArray>

#include "platform/storage/SecretStore.h"
#include "platform/system/RunLoop.h"

struct _LIBSSH2_SESSION;
struct _LIBSSH2_CHANNEL;

namespace pellam {

class TCPConnection;

class SSHSession {
public:
    static constexpr platform::Millis kBlockingBound{20'000};

    enum class AuthResult { Success, Rejected, Failed };
    // What a channel read or write came to: bytes moved (count), none for now (WouldBlock), the
    // channel's end (End, reads only) or a failure of the session.
    enum class IoStatus { Done, WouldBlock, End, Failed };
    struct IoResult {
        IoStatus status;
        std::size_t count = 0;
    };

    // The connection must be open and outlive the session.
    explicit SSHSession(TCPConnection& connection);
    ~SSHSession();
    SSHSession(const SSHSession&) = delete;
    SSHSession& operator=(const SSHSession&) = delete;

    // Version exchange, key exchange and host key over the connection's socket.
    bool startup();
    // The host key's MD5 hash (16 bytes); empty when the library gives none.
    QByteArray hostKeyMD5() const;
    // The methods the server offers to user (comma-separated); none when asking failed. An empty
    // text means the server let the user in without any.
    std::optional<std::string> authenticationMethods(const QByteArray& user);
    AuthResult authenticateWithPassword(const QByteArray& user, const platform::Secret& password);
    // Answers a single prompt that does not echo with password; any other question is left
    // unanswered and kept in unansweredPrompts().
    AuthResult authenticateKeyboardInteractive(const QByteArray& user,
                                               const platform::Secret& password);
    const std::string& unansweredPrompts() const { return m_unansweredPrompts; }

    // A direct TCP/IP channel to host:port, with the originator shown to the server; the session
    // becomes non-blocking when it opens.
    bool openDirectChannel(const std::string& host, int port, const std::string& originatorHost,
                           int originatorPort);
    IoResult readChannel(std::span<uint8_t> buffer);
    IoResult writeChannel(std::span<const uint8_t> bytes);
    // After WouldBlock: the library waits for the socket to take more bytes.
    bool waitsToWrite() const;
    // How many bytes the server's window for the channel still takes.
    std::size_t writeWindow() const;
    // Frees the channel and the session once; later calls do nothing.
    void close();

    // The keyboard-interactive rule, for one round of prompts: the index of the prompt the
    // password answers, or none.
    struct Prompt {
        std::string text;
        bool echo;
    };
    static std::optional<std::size_t> passwordPromptIndex(const std::vector<Prompt>& prompts);

private:
    friend struct SSHSessionCallbacks;  // the library's receive and responder callbacks

    TCPConnection& m_connection;
    _LIBSSH2_SESSION* m_session = nullptr;
    _LIBSSH2_CHANNEL* m_channel = nullptr;
    platform::Secret m_password;  // only during keyboard-interactive sign-in
    std::string m_unansweredPrompts;
};

}  // namespace pellam
