/*
 * Creates a libssh2 session whose allocator hooks wipe every freed block and whose receive
 * callback pulls bytes through the TCPConnection instead of the socket, with this object as the
 * callbacks' context. Start-up, the method list, sign-in and the channel's opening run in blocking
 * mode with one bound per step. A successful openDirectChannel switches the session to
 * non-blocking, after which readChannel and writeChannel turn the library's return codes into
 * IoStatus values. Keyboard-interactive sign-in keeps the password only for the one library call,
 * so the responder can answer from it. Every method checks for a missing session or channel and
 * then reports failure or returns nothing.
 */
#include "core/ssh/SSHSession.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <libssh2.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

#include "core/net/TCPConnection.h"

namespace pellam {

namespace {

// Bounds every text printable returns, so one long server message cannot flood what the user sees.
constexpr std::size_t kMaxShownPromptLength = 200;

// The library frees what held the password, keys and session bytes; each block is wiped first.
void* wipingAlloc(size_t count, void**) {
    // Plain malloc, so that malloc_usable_size in wipingFree is valid for every block the library
    // holds.
    return std::malloc(count);
}

void wipingFree(void* block, void**) {
    if (!block)
        return;
    // Wipes the whole usable size, which can be larger than the count first asked for.
    OPENSSL_cleanse(block, malloc_usable_size(block));
    std::free(block);
}

void* wipingRealloc(void* block, size_t count, void** abstract) {
    // Never grows in place: the data always moves to a new block so the old one can be wiped and
    // freed. On failure the old block stays untouched, as with realloc.
    void* moved = std::malloc(count);
    if (!moved)
        return nullptr;
    if (block) {
        // When shrinking, only count bytes fit: going from a 64-byte block to 16 copies 16.
        std::memcpy(moved, block, std::min(count, malloc_usable_size(block)));
        wipingFree(block, abstract);
    }
    return moved;
}

// A server's text as a line a user may read: control characters become spaces, bounded length.
std::string printable(const char* text, std::size_t length) {
    std::string out;
    // Stops at the end of the input or once 200 bytes are out, whichever comes first; each input
    // byte yields exactly one output byte.
    for (std::size_t i = 0; i < length && out.size() < kMaxShownPromptLength; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes 0x00 to 0x1f and 0x7f become spaces; bytes from 0x80 up pass through unchanged.
        out.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
    }
    return out;
}

}  // namespace

struct SSHSessionCallbacks {
    // Never waits: no bytes yet is EAGAIN, and the library then waits on the socket (blocking
    // steps) or returns to the caller (non-blocking). The connection rearms its readiness
    // notice on every read.
    static ssize_t receive(libssh2_socket_t, void* buffer, size_t length, int, void** abstract) {
        // The context is the this pointer given to libssh2_session_init_ex.
        auto* self = static_cast<SSHSession*>(*abstract);
        const long n = self->m_connection.readDataToBuffer(static_cast<uint8_t*>(buffer), length);
        if (n >= 0)
            return n;
        // The library reads a negative errno from this callback, so EAGAIN from the connection
        // reaches it as -EAGAIN; -EIO covers a failure that left errno at zero.
        return errno != 0 ? -errno : -EIO;
    }

    static void respond(const char*, int, const char* instruction, int instructionLength,
                        int promptCount, const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                        LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract) {
        auto* self = static_cast<SSHSession*>(*abstract);
        // Each prompt is made printable first, so the rule and the recorded text see the same
        // words.
        std::vector<SSHSession::Prompt> asked;
        for (int i = 0; i < promptCount; ++i)
            asked.push_back(
                {printable(reinterpret_cast<const char*>(prompts[i].text), prompts[i].length),
                 prompts[i].echo != 0});
        const std::optional<std::size_t> index = SSHSession::passwordPromptIndex(asked);
        if (index) {
            const std::string& password = self->m_password.text();
            // The copy includes the terminating zero. If allocation fails, the prompt simply goes
            // unanswered and the server decides.
            char* copy = static_cast<char*>(std::malloc(password.size() + 1));
            if (!copy)
                return;
            std::memcpy(copy, password.data(), password.size() + 1);
            responses[*index].text = copy;
            responses[*index].length = static_cast<unsigned int>(password.size());
            return;
        }
        if (promptCount == 0)
            return;  // an information round: nothing is asked
        // Joins the instruction and each prompt with spaces: instruction "Verify" and prompt
        // "Code:" give "Verify Code:"; with no instruction the first prompt starts the text.
        std::string shown = printable(instruction, static_cast<std::size_t>(instructionLength));
        for (const auto& prompt : asked) shown += (shown.empty() ? "" : " ") + prompt.text;
        self->m_unansweredPrompts = shown;
    }
};

SSHSession::SSHSession(TCPConnection& connection) : m_connection(connection) {
    // If init fails, m_session stays null and every later call reports failure.
    m_session = libssh2_session_init_ex(wipingAlloc, wipingFree, wipingRealloc, this);
    if (!m_session)
        return;
    libssh2_session_callback_set(m_session, LIBSSH2_CALLBACK_RECV,
                                 reinterpret_cast<void*>(&SSHSessionCallbacks::receive));
    libssh2_session_set_blocking(m_session, 1);
    // Each blocking step then gives up after kBlockingBound.
    libssh2_session_set_timeout(m_session, static_cast<long>(kBlockingBound.count()));
}

SSHSession::~SSHSession() {
    close();
}

bool SSHSession::startup() {
    const int socket = m_connection.rawSocket();
    // Fails when there is no session or the connection has no socket.
    return m_session && socket >= 0 && libssh2_session_handshake(m_session, socket) == 0;
}

QByteArray SSHSession::hostKeyMD5() const {
    if (!m_session)
        return {};
    const char* hash = libssh2_hostkey_hash(m_session, LIBSSH2_HOSTKEY_HASH_MD5);
    // The library returns raw hash bytes, not a terminated string, so the length is given
    // explicitly.
    return hash ? QByteArray(hash, 16) : QByteArray();
}

std::optional<std::string> SSHSession::authenticationMethods(const QByteArray& user) {
    if (!m_session)
        return std::nullopt;
    const char* list =
        libssh2_userauth_list(m_session, user.constData(), static_cast<unsigned int>(user.size()));
    if (list)
        return std::string(list);
    // A null list on an authenticated session means the server accepted the user with no method;
    // that case comes back as an empty text.
    if (libssh2_userauth_authenticated(m_session))
        return std::string();
    return std::nullopt;
}

namespace {

SSHSession::AuthResult authResult(int rc) {
    if (rc == 0)
        return SSHSession::AuthResult::Success;
    // An expired password counts as rejected, like a wrong one; every other error is a failure of
    // the session.
    if (rc == LIBSSH2_ERROR_AUTHENTICATION_FAILED || rc == LIBSSH2_ERROR_PASSWORD_EXPIRED)
        return SSHSession::AuthResult::Rejected;
    return SSHSession::AuthResult::Failed;
}

}  // namespace

SSHSession::AuthResult SSHSession::authenticateWithPassword(const QByteArray& user,
                                                            const platform::Secret& password) {
    if (!m_session)
        return AuthResult::Failed;
    const std::string& text = password.text();
    return authResult(libssh2_userauth_password_ex(
        m_session, user.constData(), static_cast<unsigned int>(user.size()), text.data(),
        static_cast<unsigned int>(text.size()), nullptr));
}

SSHSession::AuthResult SSHSession::authenticateKeyboardInteractive(
    const QByteArray& user, const platform::Secret& password) {
    if (!m_session)
        return AuthResult::Failed;
    // Kept only for the duration of the library call, where respond reads it; cleared right after,
    // whatever the result.
    m_password = password;
    m_unansweredPrompts.clear();
    const int rc = libssh2_userauth_keyboard_interactive_ex(m_session, user.constData(),
                                                            static_cast<unsigned int>(user.size()),
                                                            &SSHSessionCallbacks::respond);
    m_password.clear();
    return authResult(rc);
}

std::optional<std::size_t> SSHSession::passwordPromptIndex(const std::vector<Prompt>& prompts) {
    // Exactly one prompt that does not echo, such as "Password:", gets the password. Two prompts,
    // or one that echoes, get none.
    if (prompts.size() == 1 && !prompts[0].echo)
        return 0;
    return std::nullopt;
}

bool SSHSession::openDirectChannel(const std::string& host, int port,
                                   const std::string& originatorHost, int originatorPort) {
    // Only one channel per session: a second call fails while the first channel exists.
    if (!m_session || m_channel)
        return false;
    m_channel = libssh2_channel_direct_tcpip_ex(m_session, host.c_str(), port,
                                                originatorHost.c_str(), originatorPort);
    if (!m_channel)
        return false;
    // From here on, reads and writes return EAGAIN instead of waiting.
    libssh2_session_set_blocking(m_session, 0);
    return true;
}

SSHSession::IoResult SSHSession::readChannel(std::span<uint8_t> buffer) {
    if (!m_channel)
        return {IoStatus::Failed};
    const ssize_t n =
        libssh2_channel_read(m_channel, reinterpret_cast<char*>(buffer.data()), buffer.size());
    if (n > 0)
        return {IoStatus::Done, static_cast<std::size_t>(n)};
    if (n == LIBSSH2_ERROR_EAGAIN)
        return {IoStatus::WouldBlock};
    // Zero bytes without end of file means nothing more has arrived yet.
    if (n == 0)
        return {libssh2_channel_eof(m_channel) ? IoStatus::End : IoStatus::WouldBlock};
    return {IoStatus::Failed};
}

SSHSession::IoResult SSHSession::writeChannel(std::span<const uint8_t> bytes) {
    if (!m_channel)
        return {IoStatus::Failed};
    const ssize_t n =
        libssh2_channel_write(m_channel, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A zero-byte write comes back as Done with count 0, which the caller must tell apart from
    // progress.
    if (n >= 0)
        return {IoStatus::Done, static_cast<std::size_t>(n)};
    if (n == LIBSSH2_ERROR_EAGAIN)
        return {IoStatus::WouldBlock};
    return {IoStatus::Failed};
}

bool SSHSession::waitsToWrite() const {
    // The blocking direction reflects the library's last EAGAIN, so this is only meaningful right
    // after WouldBlock.
    return m_session &&
           (libssh2_session_block_directions(m_session) & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0;
}

std::size_t SSHSession::writeWindow() const {
    return m_channel ? libssh2_channel_window_write(m_channel) : 0;
}

void SSHSession::close() {
    if (!m_session)
        return;
    // Nothing here may wait: the farewell is tried once, then the socket is shut so that the
    // library's last writes fail at once instead of waiting for room.
    libssh2_session_set_blocking(m_session, 0);
    libssh2_session_disconnect(m_session, "Session closed");
    if (const int socket = m_connection.rawSocket(); socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
    // The channel belongs to the session, so it is freed before the session.
    if (m_channel)
        libssh2_channel_free(m_channel);
    m_channel = nullptr;
    libssh2_session_free(m_session);
    // With the pointer cleared, every later call, including the destructor's, returns at once.
    m_session = nullptr;
}

}  // namespace pellam
