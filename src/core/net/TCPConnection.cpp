/*
 * Drives each connection through resolving (for a host name), connecting, open and closed phases
 * on the event loop of its own thread. A factory fills the candidate list or starts a lookup.
 * connectNextAddress then starts a non-blocking connect for each address in turn. The write
 * watcher's callback either opens the connection or moves on to the next address. Once the
 * connection is open, onReadable peeks to tell the end or an error apart from waiting bytes. It
 * then hands bytes to the delegate through one reused buffer, or lets the consumer read through
 * the private ReadStream, pacing those reads with a timer. Failures run through failWithErrno and
 * fail into invalidate, which tears down the watchers, timers and socket and then tells the
 * delegate once.
 */
#include "core/net/TCPConnection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QString>

#include "core/bytes/DataConsumer.h"
#include "core/net/AddressHelpers.h"
#include "core/net/HostResolver.h"
#include "platform/system/UsageReport.h"

namespace pellam {

namespace {

// The process-wide host. It is stored by setHost and loaded atomically whenever a connection opens
// or fails. Null means no alerts and no TCP_NODELAY.
std::atomic<TCPConnectionHost*> g_host{nullptr};

// The error domains of the usage marks: system calls, and the name resolver.
constexpr int kPosixDomain = 1;
// Combined with a resolver code n, this forms the usage mark "Connection error (12.n)".
constexpr int kNetDBDomain = 12;

bool wouldBlock(int error) {
    // Both values are tested because POSIX lets them differ. Either one means the non-blocking
    // call has nothing to do right now.
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Waits until the socket is ready for events (or has an error or end to report), at most bound.
bool waitForSocket(int socket, short events, platform::Millis bound) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once. A poll cut short by a signal retries with only the time left, so
    // the whole wait never passes bound.
    const auto deadline = Clock::now() + bound;
    for (;;) {
        auto left = std::chrono::duration_cast<platform::Millis>(deadline - Clock::now());
        // A remaining time of exactly 0 still polls once, without waiting.
        if (left.count() < 0)
            return false;
        pollfd p{socket, events, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc > 0)
            return true;
        // A timeout (rc 0) gives up, and so does any error other than an interrupting signal.
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

// Returns the bytes queued in the kernel for reading, from FIONREAD. It answers 0 for a closed
// socket (-1) or a failing ioctl, so callers treat both cases as nothing waiting.
int bytesWaiting(int socket) {
    int count = 0;
    if (socket < 0 || ::ioctl(socket, FIONREAD, &count) != 0)
        return 0;
    return count;
}

// Answers the local end (peer false) or the far end (peer true). When the call fails it answers
// none, and the address getters then answer 0 or none.
std::optional<SocketAddress> socketName(int socket, bool peer) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    int rc =
        peer ? ::getpeername(socket, address, &length) : ::getsockname(socket, address, &length);
    if (rc != 0)
        return std::nullopt;
    return SocketAddress(address, length);
}

}  // namespace

std::string TCPConnection::failedText(const std::string& reason) {
    return "Could not connect to the server (" + reason +
           ").  Please check your connection settings and try again.";
}

void TCPConnection::setHost(TCPConnectionHost* host) {
    g_host.store(host);
}

// ---------------------------------------------------------------------------------------------
// Creation and opening

TCPConnection::TCPConnection(Millis openTimeout) : m_thread(platform::currentThread()) {
    // A zero or negative time-out arms no timer, so no open time-out applies. withSocketHandle
    // passes Millis(0) for this reason.
    if (openTimeout.count() > 0)
        armOpenTimer(openTimeout);
}

TCPConnection::~TCPConnection() {
    // Cleared first, so a resolver answer already posted to this thread finds the connection gone
    // and drops it.
    m_alive->store(false);
    // Set before tearDown so that fail and invalidate return at once. Destruction therefore never
    // reaches the delegate.
    m_invalidating = true;
    tearDown();
}

std::unique_ptr<TCPConnection> TCPConnection::withRemoteAddress(const SocketAddress& address,
                                                                Millis openTimeout) {
    // An address of length 0 counts as nothing to connect to.
    if (address.length() == 0)
        return nullptr;
    return withRemoteAddresses({address}, openTimeout);
}

std::unique_ptr<TCPConnection> TCPConnection::withRemoteIPv4Address(uint32_t address, uint16_t port,
                                                                    Millis openTimeout) {
    return withRemoteAddress(SocketAddress::ipv4(address, port), openTimeout);
}

std::unique_ptr<TCPConnection> TCPConnection::withRemoteAddresses(
    std::vector<SocketAddress> addresses, Millis openTimeout) {
    if (addresses.empty())
        return nullptr;
    std::unique_ptr<TCPConnection> connection(new TCPConnection(openTimeout));
    connection->m_candidates = std::move(addresses);
    // The first connect runs inside the factory. Any failure it finds is deferred through a zero
    // timer, so the caller gets the connection back before hearing of it.
    connection->connectNextAddress();
    return connection;
}

std::unique_ptr<TCPConnection> TCPConnection::withRemoteHostName(const std::string& host,
                                                                 uint16_t port,
                                                                 Millis openTimeout) {
    if (host.empty())
        return nullptr;
    std::unique_ptr<TCPConnection> connection(new TCPConnection(openTimeout));
    // This phase lets resolved() drop a late answer once the open timer has already failed the
    // connection.
    connection->m_phase = Phase::Resolving;
    QThread* thread = connection->m_thread;
    TCPConnection* target = connection.get();
    // A copy of the shared flag travels with the callback. target is dereferenced only after alive
    // has been checked on the connection's thread.
    std::shared_ptr<std::atomic<bool>> alive = connection->m_alive;
    // The answer comes back to the connection's thread, where alone the connection may go away,
    // so the check of alive there cannot race with its destruction.
    HostResolver::resolveAsync(host, std::to_string(port), HostResolver::Kind::Stream,
                               [thread, target, alive](ResolveResult result) {
                                   platform::performOnThread(thread, [target, alive, result] {
                                       if (alive->load())
                                           target->resolved(result);
                                   });
                               });
    return connection;
}

std::unique_ptr<TCPConnection> TCPConnection::withSocketHandle(int socket) {
    if (socket < 0)
        return nullptr;
    std::unique_ptr<TCPConnection> connection(new TCPConnection(Millis(0)));
    // On this path adoptSocket has already closed the socket.
    if (!connection->adoptSocket(socket))
        return nullptr;
    return connection;
}

bool TCPConnection::adoptSocket(int socket) {
    int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(socket, F_SETFD, FD_CLOEXEC) != 0) {
        ::close(socket);
        return false;
    }
    // Phase Connecting plus a write watcher sends an adopted socket down the same path as a fresh
    // connect. onConnectWritable checks SO_ERROR and then opens it. If the socket has an error,
    // the empty candidate list means no other address is tried.
    m_phase = Phase::Connecting;
    m_socket = socket;
    m_writeWatcher = std::make_unique<platform::SocketWatcher>(
        socket, platform::SocketWatcher::Kind::Write, [this] { onConnectWritable(); });
    return true;
}

void TCPConnection::armOpenTimer(Millis timeout) {
    m_openTimer = platform::Timer::singleShot(timeout, [this] {
        // Once the connection is open the callback does nothing. While a lookup or a connect is
        // still under way, it fails the connection as timed out.
        if (m_phase != Phase::Open)
            failWithErrno(ETIMEDOUT);
    });
}

void TCPConnection::resolved(const ResolveResult& result) {
    // A late answer is dropped. After a time-out the phase is Closed, and during destruction
    // m_invalidating is set.
    if (m_phase != Phase::Resolving || m_invalidating)
        return;
    if (!result.ok()) {
        // Resolver failures carry the resolver's own text and code, so they bypass failWithErrno
        // and its errno mapping.
        fail(TCPConnectionError::Failed, failedText(result.error),
             QStringLiteral("Connection error (%1.%2)").arg(kNetDBDomain).arg(result.code));
        return;
    }
    // m_nextCandidate is still 0 here, so attempts start at the first resolved address.
    m_candidates = result.addresses;
    connectNextAddress();
}

void TCPConnection::connectNextAddress() {
    m_phase = Phase::Connecting;
    while (m_nextCandidate < m_candidates.size()) {
        // The index advances before the attempt. When onConnectWritable later finds that this
        // connect failed, calling connectNextAddress again moves on to the following address.
        const SocketAddress& address = m_candidates[m_nextCandidate++];
        int socket =
            ::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (socket < 0) {
            m_lastErrno = errno;
            continue;
        }
        // An immediate success and EINPROGRESS both wait for writability, so the outcome is always
        // read from SO_ERROR in one place.
        if (::connect(socket, address.data(), address.length()) == 0 || errno == EINPROGRESS) {
            m_socket = socket;
            m_writeWatcher = std::make_unique<platform::SocketWatcher>(
                socket, platform::SocketWatcher::Kind::Write, [this] { onConnectWritable(); });
            return;
        }
        // The last failing errno is what gets reported if no address works. For example, if one
        // address fails with ECONNREFUSED and the next with ETIMEDOUT, the connection fails as
        // timed out.
        m_lastErrno = errno;
        ::close(socket);
    }
    // Every address failed. Reported from the loop, never from inside a factory, so that the
    // delegate set after creation hears of it.
    const int error = m_lastErrno != 0 ? m_lastErrno : EHOSTUNREACH;
    // EHOSTUNREACH is used when no attempt recorded an errno, as with an empty candidate list.
    m_failTimer = platform::Timer::singleShot(Millis(0), [this, error] { failWithErrno(error); });
}

void TCPConnection::onConnectWritable() {
    int error = 0;
    socklen_t length = sizeof error;
    // A failing getsockopt is itself treated as a failed connect, with its own errno.
    if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    // The write watcher serves only the connect. It is dropped before closeSocket, so it never
    // outlives its descriptor.
    m_writeWatcher.reset();
    if (error == 0) {
        didOpen();
        return;
    }
    m_lastErrno = error;
    // The failed socket is closed and the next candidate is tried. The error is kept for the final
    // report.
    closeSocket();
    connectNextAddress();
}

void TCPConnection::didOpen() {
    m_phase = Phase::Open;
    // Opening ends the open time-out and cancels any deferred failure.
    m_openTimer.reset();
    m_failTimer.reset();
    const int on = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // Small reads are reported at once. Linux fixes the send low-water mark at one byte and
    // refuses to set it, so only the receive side is set.
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVLOWAT, &on, sizeof on);
    // The host decides about TCP_NODELAY when each connection opens. A later change in its answer
    // affects only connections opened afterwards.
    if (TCPConnectionHost* host = g_host.load(); host && host->wantsNoDelay())
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_localAddress = socketName(m_socket, false);
    m_remoteAddress = socketName(m_socket, true);
    m_readWatcher = std::make_unique<platform::SocketWatcher>(
        m_socket, platform::SocketWatcher::Kind::Read, [this] { onReadable(); });

    // The delegate may destroy or close the connection inside connectionDidOpen. That is why the
    // flag and isValid are checked before the socket is touched again.
    auto alive = m_alive;
    if (m_delegate)
        m_delegate->connectionDidOpen(*this);
    // Bytes that came while the connection was opening are not left waiting for the next event.
    if (alive->load() && isValid() && bytesWaiting(m_socket) > 0)
        onReadable();
}

// ---------------------------------------------------------------------------------------------
// Reading

void TCPConnection::onReadable() {
    if (!isValid())
        return;
    // A read failure that the consumer's read stored is reported here, on the next event, before
    // anything else is read.
    if (m_pendingErrno != 0) {
        failWithErrno(std::exchange(m_pendingErrno, 0));
        return;
    }
    // The end and errors are events of their own: a peek tells them from waiting bytes.
    uint8_t probe;
    // MSG_PEEK leaves the byte in the socket, so whichever read path runs next still sees it.
    ssize_t n = ::recv(m_socket, &probe, 1, MSG_PEEK);
    if (n == 0) {
        invalidate();
        return;
    }
    if (n < 0) {
        // EINTR and would-block leave the connection as it is.
        if (!wouldBlock(errno) && errno != EINTR)
            failWithErrno(errno);
        return;
    }
    if (m_dontRead) {
        // Told once; the next call comes after the delegate has read.
        m_readWatcher->setEnabled(false);
        if (m_delegate)
            m_delegate->connectionDidReceiveData(*this, {});
        return;
    }
    // Without a consumer, bytes go to the delegate through the connection's own buffer.
    if (!m_consumer) {
        readForDelegate();
        return;
    }
    // Pacing starts only when readIntoConsumer asks for it; otherwise the watcher stays enabled.
    if (readIntoConsumer())
        pace();
}

bool TCPConnection::readIntoConsumer() {
    // The consumer may destroy the connection inside receiveDataOnStream. The flag is checked
    // before any member is touched after that call.
    auto alive = m_alive;
    // Reset so that sendData calls made by the consumer during these reads can be detected.
    m_wroteWhileReading = false;
    bool read = false;
    int count = 0;
    do {
        // Reset on each pass; read() sets it when the socket gave fewer bytes than were asked for.
        // For example, a 200-byte burst read with a 4096-byte request ends the loop after one
        // pass.
        m_readWasShort = false;
        count = m_consumer->receiveDataOnStream(*this);
        if (!alive->load())
            return false;
        // Checked before count, so a -1 from a failing recv reports its errno as a failure rather
        // than as a plain close.
        if (m_pendingErrno != 0) {
            failWithErrno(std::exchange(m_pendingErrno, 0));
            return false;
        }
        // A negative count with no stored errno closes the connection without an error.
        if (count < 0) {
            invalidate();
            return false;
        }
        read = read || count > 0;
        // A read that found nothing, or fewer bytes than it asked for, emptied the socket.
    } while (count > 0 && !m_readWasShort && isValid() && m_consumer && !m_dontRead);
    // What the consumer wrote (an answer to what it read) ends the pacing as well.
    return read && !m_wroteWhileReading && isValid() && m_consumer && !m_dontRead;
}

void TCPConnection::pace() {
    // The watcher rests while the timer is armed. Writes arriving during the next kReadPace (10
    // ms) wake nothing, and their bytes are read in one pass when the timer fires.
    m_readWatcher->setEnabled(false);
    m_paceTimer = platform::Timer::singleShot(kReadPace, [this] { onPaceElapsed(); });
}

void TCPConnection::onPaceElapsed() {
    auto alive = m_alive;
    // The timer's read is skipped if, in the meantime, the connection closed, the consumer was
    // detached or dontRead was set.
    if (isValid() && m_consumer && !m_dontRead)
        readIntoConsumer();
    // The watcher takes over again: a stream that goes on is there at once, and the end of a
    // burst costs no wake-up of its own.
    if (alive->load())
        stopPacing();
}

void TCPConnection::stopPacing() {
    // With no pace running, this returns without touching the watcher. It therefore does not
    // re-enable a watcher that dontRead disabled.
    if (!m_paceTimer)
        return;
    m_paceTimer.reset();
    // The watcher may already be gone if closing ran inside the paced read.
    if (m_readWatcher)
        m_readWatcher->setEnabled(true);
}

void TCPConnection::readForDelegate() {
    // connectionDidReceiveData may destroy the connection, so the flag is checked after each call,
    // before the loop condition reads any member.
    auto alive = m_alive;
    do {
        switch (readData()) {
            case ReadOutcome::Nothing:
                return;
            case ReadOutcome::End:
                invalidate();
                return;
            case ReadOutcome::Failed:
                failWithErrno(std::exchange(m_pendingErrno, 0));
                return;
            case ReadOutcome::Data:
                break;
        }
        // The span points into m_readBuffer, which the next readData reuses or reallocates.
        if (m_delegate)
            m_delegate->connectionDidReceiveData(
                *this, std::span<const uint8_t>(m_readBuffer.data(), m_lastReadLength));
        if (!alive->load())
            return;
    } while (isValid() && !m_consumer && !m_dontRead && hasBytesAvailable());
}

TCPConnection::ReadOutcome TCPConnection::readData() {
    // One buffer serves every read; it doubles only after a read filled it, up to a cap, so a
    // fast peer is read in fewer, larger reads without letting it grow the buffer without end.
    if (m_maxLength == m_startLength && m_startLength < kMaxReadLength) {
        m_startLength *= 2;
        // The old buffer is dropped first, so the resize allocates fresh storage instead of
        // copying bytes that no longer matter.
        m_readBuffer = std::vector<uint8_t>();
    }
    m_readBuffer.resize(m_startLength);
    std::size_t total = 0;
    // Reads repeat until the buffer is full or the socket has nothing more. One delegate call thus
    // carries everything that was waiting, up to the buffer size.
    while (total < m_startLength) {
        ssize_t n = ::recv(m_socket, m_readBuffer.data() + total, m_startLength - total, 0);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            if (total == 0)
                return ReadOutcome::End;
            break;  // the bytes before the end go out first; the next event sees the end
        }
        if (errno == EINTR)
            continue;
        if (wouldBlock(errno))
            break;
        m_pendingErrno = errno;
        if (total == 0)
            return ReadOutcome::Failed;
        break;  // reported on the next event, after the bytes read
    }
    if (total == 0)
        return ReadOutcome::Nothing;
    m_lastReadLength = total;
    // Only the largest read so far counts, so a later short read does not undo the growth.
    m_maxLength = std::max(m_maxLength, total);
    return ReadOutcome::Data;
}

void TCPConnection::rearmReading() {
    // Re-enables the watcher that dontRead disabled in onReadable, so the delegate hears of the
    // next bytes after it has read.
    if (m_readWatcher && !m_readWatcher->isEnabled())
        m_readWatcher->setEnabled(true);
}

std::optional<std::span<const uint8_t>> TCPConnection::receiveData() {
    if (!isValid())
        return std::nullopt;
    rearmReading();
    switch (readData()) {
        case ReadOutcome::Data:
            return std::span<const uint8_t>(m_readBuffer.data(), m_lastReadLength);
        // An empty span, unlike none, means the connection is still open with nothing to read.
        case ReadOutcome::Nothing:
            return std::span<const uint8_t>();
        case ReadOutcome::End:
            invalidate();
            return std::nullopt;
        case ReadOutcome::Failed:
            failWithErrno(std::exchange(m_pendingErrno, 0));
            return std::nullopt;
    }
    // Not reached, because every outcome returns inside the switch.
    return std::nullopt;
}

long TCPConnection::readDataToBuffer(uint8_t* buffer, std::size_t length) {
    if (!isValid()) {
        errno = ENOTCONN;
        return -1;
    }
    rearmReading();
    for (;;) {
        // Unlike readData, this returns after a single successful recv, however few bytes it gave.
        ssize_t n = ::recv(m_socket, buffer, length, 0);
        // A 0 at the end of the stream does not close the connection here. The peek on the next
        // readable event does that.
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (!wouldBlock(errno))
            return -1;
        // Each wait has its own bound, so only one silent stretch longer than the stall time-out
        // makes the call fail.
        if (!waitForSocket(m_socket, POLLIN, m_stallTimeout)) {
            errno = EAGAIN;
            return -1;
        }
    }
}

bool TCPConnection::hasDataAvailable() {
    return isValid() && bytesWaiting(m_socket) > 0;
}

// Has no validity check: once the connection is closed m_socket is -1, and bytesWaiting then
// answers 0.
bool TCPConnection::hasBytesAvailable() {
    return bytesWaiting(m_socket) > 0;
}

long TCPConnection::read(uint8_t* buffer, std::size_t maxLength) {
    for (;;) {
        ssize_t n = ::recv(m_socket, buffer, maxLength, 0);
        if (n >= 0) {
            // readIntoConsumer stops its loop on this flag. For example, asking for 4096 bytes and
            // getting 1000 sets it.
            m_readWasShort = static_cast<std::size_t>(n) < maxLength;
            return n;  // 0 at the end: the next event's peek reports it
        }
        if (errno == EINTR)
            continue;
        // Answering 0 for would-block makes readIntoConsumer see nothing read and stop.
        if (wouldBlock(errno))
            return 0;
        // The errno is stored for onReadable or readIntoConsumer to report, because the consumer
        // sees only -1.
        m_pendingErrno = errno;
        return -1;
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

bool TCPConnection::sendData(std::span<const uint8_t> data) {
    if (!isValid())
        return false;
    // Marks a write, so readIntoConsumer does not start a pace after reads during which the
    // consumer answered.
    m_wroteWhileReading = true;
    stopPacing();  // the answer is read as soon as it comes
    std::size_t written = 0;
    while (written < data.size()) {
        // MSG_NOSIGNAL turns a write to a vanished peer into an EPIPE error instead of a SIGPIPE.
        ssize_t n = ::send(m_socket, data.data() + written, data.size() - written, MSG_NOSIGNAL);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        // A send that returns 0 for a non-empty remainder falls through to the failure branch
        // below.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno)) {
            // Each wait is bounded by m_stallTimeout and starts over after any progress, so a slow
            // peer that keeps accepting bytes never times out.
            if (waitForSocket(m_socket, POLLOUT, m_stallTimeout))
                continue;
            m_error = TCPConnectionError::TimedOut;  // the peer stopped reading
        } else {
            m_error = TCPConnectionError::Failed;
        }
        // m_error is set directly and invalidate closes the connection, so write failures produce
        // no host alert and no usage mark.
        invalidate();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Failing and closing

void TCPConnection::failWithErrno(int error) {
    // For example, an error code e gives the usage mark "Connection error (1.e)" when no specific
    // mark applies.
    const QString other = QStringLiteral("Connection error (%1.%2)").arg(kPosixDomain).arg(error);
    if (error == ECONNREFUSED)
        fail(TCPConnectionError::Refused, kRefusedText, QStringLiteral("Firewall blocked"));
    else if (error == ETIMEDOUT)
        fail(TCPConnectionError::TimedOut, kTimedOutText, QStringLiteral("Timed out"));
    else if (m_phase != Phase::Open)
        fail(TCPConnectionError::Failed, failedText(std::strerror(error)), other);
    else
        fail(TCPConnectionError::Failed, {},
             other);  // a reset of an open connection only closes it
}

void TCPConnection::fail(TCPConnectionError error, const std::string& text,
                         const QString& usageMark) {
    // A second failure during closing, or any failure during destruction, is ignored. The first
    // error stays in m_error, and the delegate hears only once.
    if (m_invalidating)
        return;
    m_error = error;
    platform::UsageReport::markSubSession(usageMark);
    if (TCPConnectionHost* host = g_host.load(); host && !text.empty())
        host->showConnectionError(text);
    invalidate();
}

void TCPConnection::invalidate() {
    if (m_invalidating)
        return;
    m_invalidating = true;
    // Read before tearDown and the phase change, because it picks which callback the delegate
    // gets.
    const bool wasOpen = m_phase == Phase::Open;
    tearDown();
    m_phase = Phase::Closed;
    auto alive = m_alive;
    if (m_delegate) {
        if (wasOpen)
            m_delegate->connectionDidClose(*this);
        else
            m_delegate->connectionDidFailOpening(*this);
    }
    // didInvalidate runs only if the delegate did not destroy the connection.
    if (alive->load())
        didInvalidate();
}

void TCPConnection::closeSocket() {
    if (m_socket >= 0)
        ::close(m_socket);
    // Resetting to -1 means a second call, and bytesWaiting, see no socket.
    m_socket = -1;
}

void TCPConnection::tearDown() {
    // Watchers go before the socket they watch.
    m_readWatcher.reset();
    m_writeWatcher.reset();
    m_openTimer.reset();
    m_failTimer.reset();
    m_paceTimer.reset();
    closeSocket();
}

// ---------------------------------------------------------------------------------------------
// Addresses

uint32_t TCPConnection::localIPv4Address() const {
    // Both IPv4 getters answer 0 while the address is unknown. SocketAddress itself answers 0 for
    // other families.
    return m_localAddress ? m_localAddress->ipv4Address() : 0;
}

uint32_t TCPConnection::remoteIPv4Address() const {
    return m_remoteAddress ? m_remoteAddress->ipv4Address() : 0;
}

uint16_t TCPConnection::localPort() const {
    return m_localAddress ? m_localAddress->port() : 0;
}

uint16_t TCPConnection::remotePort() const {
    return m_remoteAddress ? m_remoteAddress->port() : 0;
}

std::optional<std::string> TCPConnection::localAddress() const {
    return m_localAddress ? IPAddressToString(*m_localAddress, false, false) : std::nullopt;
}

std::optional<std::string> TCPConnection::remoteAddress() const {
    return m_remoteAddress ? IPAddressToString(*m_remoteAddress, false, false) : std::nullopt;
}

}  // namespace pellam
