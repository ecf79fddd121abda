// One TCP connection bound to the event loop of the thread that creates it. It opens
// asynchronously (to an address, to each address of a resolved service in turn, or to a host name
// resolved off the thread), then reports opening, data and closing to its delegate, or lets an
// attached byte consumer read the socket itself. Writes are whole-buffer and block the thread
// while the socket is full, up to a stall bound.
//
// An attached consumer reads until a read comes back shorter than it asked: the socket is then
// empty, and the next bytes come with the next event. Its reads are paced: a read that the
// socket woke is followed by one more kReadPace later, in place of the events of the writes that
// come in between, and only then does the socket wake the thread again. A burst of many small
// writes costs the thread two wake-ups, and a steady stream one per pace. A write ends the pace
// (the peer's answer is read as soon as it comes): a lone message, and the answer to a request,
// are read at once.
//
// A connection belongs to its thread: every call, every callback and its destruction happen there.
// Destroying a connection closes it without telling the delegate; closing it any other way tells
// the delegate once: connectionDidFailOpening() when it never opened, connectionDidClose() after.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bytes/ReadStream.h"
#include "core/net/SocketAddress.h"
#include "platform/system/RunLoop.h"

class QString;
class QThread;

namespace pellam {

class DataConsumer;
class TCPConnection;
struct ResolveResult;

// Every callback is optional.
class TCPConnectionDelegate {
public:
    virtual ~TCPConnectionDelegate() = default;
    virtual void connectionDidFailOpening(TCPConnection&) {}
    virtual void connectionDidOpen(TCPConnection&) {}
    // The bytes read, valid until the next read. With dontRead set, data is empty: bytes are
    // waiting and the delegate reads them itself (receiveData, readDataToBuffer); the next such
    // call comes only after it has read.
    virtual void connectionDidReceiveData(TCPConnection&, std::span<const uint8_t> /*data*/) {}
    virtual void connectionDidClose(TCPConnection&) {}
};

// What connections need of the session layer, which installs one for the process: whether small
// packets go out at once (fast refresh), and where a connection's failure text is shown.
class TCPConnectionHost {
public:
    virtual ~TCPConnectionHost() = default;
    virtual bool wantsNoDelay() = 0;
    // Called on the connection's thread; the host moves the alert to the main thread.
    virtual void showConnectionError(const std::string& text) = 0;
};

enum class TCPConnectionError { None, Refused, TimedOut, Failed };

class TCPConnection : private ReadStream {
public:
    using Millis = platform::Millis;

    static constexpr Millis kDefaultOpenTimeout{30'000};
    static constexpr Millis kDefaultStallTimeout{30'000};
    // Short beside the screen's redraw pacing (0.1 s), long beside the gaps between the writes of
    // a burst of screen updates.
    static constexpr Millis kReadPace{10};
    static constexpr std::size_t kStartReadLength = 131'072;
    static constexpr std::size_t kMaxReadLength = 16 * 1024 * 1024;

    static constexpr const char* kRefusedText =
        "Connection refused.  You may have a firewall blocking access.  Please check your "
        "connection settings and try again.";
    static constexpr const char* kTimedOutText =
        "Connection timed out.  Please check your connectivity and connection settings and try "
        "again.";
    // Any other failure to open: the reason follows the prefix.
    static std::string failedText(const std::string& reason);

    // Each answers none when there is nothing to connect to; a failure to reach the peer is
    // reported later, through the delegate and the host. The open time-out covers name
    // resolution and every address tried; when it passes the connection fails as timed out.
    static std::unique_ptr<TCPConnection> withRemoteAddress(
        const SocketAddress& address, Millis openTimeout = kDefaultOpenTimeout);
    // Address and port in host order.
    static std::unique_ptr<TCPConnection> withRemoteIPv4Address(
        uint32_t address, uint16_t port, Millis openTimeout = kDefaultOpenTimeout);
    // The addresses of a resolved service, tried in turn until one answers.
    static std::unique_ptr<TCPConnection> withRemoteAddresses(
        std::vector<SocketAddress> addresses, Millis openTimeout = kDefaultOpenTimeout);
    // Resolves the name off this thread, then tries each of its addresses in turn.
    static std::unique_ptr<TCPConnection> withRemoteHostName(
        const std::string& host, uint16_t port, Millis openTimeout = kDefaultOpenTimeout);
    // Over a connected socket, which the connection then owns (closed at once on failure).
    static std::unique_ptr<TCPConnection> withSocketHandle(int socket);

    ~TCPConnection() override;
    TCPConnection(const TCPConnection&) = delete;
    TCPConnection& operator=(const TCPConnection&) = delete;

    // The process-wide session host; none shows no alerts and never sets no-delay.
    static void setHost(TCPConnectionHost* host);

    // Writes every byte. False (writing nothing) when not valid; true at once for no bytes. A
    // write that fails, or that makes no progress for the stall time-out, closes the connection.
    bool sendData(std::span<const uint8_t> data);
    // One read of what is waiting (possibly nothing), in a buffer reused by the next read. None
    // when not valid, or at the end of the stream or a failed read, which close the connection.
    std::optional<std::span<const uint8_t>> receiveData();
    // One read of at most length bytes, waiting until at least one byte, the end (0) or an error
    // (-1). Waiting longer than the stall time-out answers -1 with errno EAGAIN.
    long readDataToBuffer(uint8_t* buffer, std::size_t length);
    bool hasDataAvailable();
    void invalidate();
    bool isValid() const { return m_phase == Phase::Open && !m_invalidating; }

    void setConsumer(DataConsumer* consumer) { m_consumer = consumer; }
    DataConsumer* consumer() const { return m_consumer; }
    void setDelegate(TCPConnectionDelegate* delegate) { m_delegate = delegate; }
    TCPConnectionDelegate* delegate() const { return m_delegate; }
    void setDontRead(bool dontRead) { m_dontRead = dontRead; }
    bool dontRead() const { return m_dontRead; }
    void setStallTimeout(Millis timeout) { m_stallTimeout = timeout; }
    // Whether the consumer's next read waits out a pace now.
    bool readsArePaced() const { return m_paceTimer != nullptr; }
    // The native socket once open; -1 before and after.
    int rawSocket() const { return isValid() ? m_socket : -1; }
    QThread* thread() const { return m_thread; }
    TCPConnectionError error() const { return m_error; }

    const std::optional<SocketAddress>& remoteSocketAddress() const { return m_remoteAddress; }
    const std::optional<SocketAddress>& localSocketAddress() const { return m_localAddress; }
    // Host order; 0 when unknown or not IPv4.
    uint32_t localIPv4Address() const;
    uint32_t remoteIPv4Address() const;
    // Host order; 0 when unknown.
    uint16_t localPort() const;
    uint16_t remotePort() const;
    // Texts with host and service names; none when unknown.
    std::optional<std::string> localAddress() const;
    std::optional<std::string> remoteAddress() const;

protected:
    explicit TCPConnection(Millis openTimeout);
    // Takes over a connected socket; false (the socket closed) on failure.
    bool adoptSocket(int socket);
    // The last step of closing, after the delegate was told.
    virtual void didInvalidate() {}

private:
    enum class Phase { Resolving, Connecting, Open, Closed };
    enum class ReadOutcome { Data, Nothing, End, Failed };

    void armOpenTimer(Millis timeout);
    void resolved(const ResolveResult& result);
    void connectNextAddress();
    void onConnectWritable();
    void didOpen();
    void onReadable();
    // Reads until the socket is empty; true when it read bytes, wrote none, and the consumer goes
    // on reading: the next read is then paced.
    bool readIntoConsumer();
    // Pacing of the consumer's reads: the readiness watcher rests and the timer reads once.
    void pace();
    void onPaceElapsed();
    void stopPacing();
    void readForDelegate();
    ReadOutcome readData();
    void rearmReading();
    void failWithErrno(int error);
    void fail(TCPConnectionError error, const std::string& text, const QString& usageMark);
    void closeSocket();
    void tearDown();

    // ReadStream, for the attached consumer.
    bool hasBytesAvailable() override;
    long read(uint8_t* buffer, std::size_t maxLength) override;

    QThread* m_thread = nullptr;
    Phase m_phase = Phase::Connecting;
    bool m_invalidating = false;
    int m_socket = -1;
    Millis m_stallTimeout = kDefaultStallTimeout;
    std::vector<SocketAddress> m_candidates;
    std::size_t m_nextCandidate = 0;
    int m_lastErrno = 0;
    int m_pendingErrno = 0;  // a read failure seen by the consumer's read, reported after it
    TCPConnectionError m_error = TCPConnectionError::None;

    std::unique_ptr<platform::SocketWatcher> m_readWatcher;
    std::unique_ptr<platform::SocketWatcher> m_writeWatcher;
    std::unique_ptr<platform::Timer> m_openTimer;
    std::unique_ptr<platform::Timer> m_failTimer;
    std::unique_ptr<platform::Timer> m_paceTimer;  // while the consumer's reads are paced
    bool m_readWasShort = false;       // the last read of the consumer came back shorter than asked
    bool m_wroteWhileReading = false;  // a write since the consumer's current reads began
    // Cleared on destruction: callbacks that may have destroyed this object check it on return.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    TCPConnectionDelegate* m_delegate = nullptr;  // not owned
    DataConsumer* m_consumer = nullptr;           // not owned
    bool m_dontRead = false;

    std::vector<uint8_t> m_readBuffer;  // the delegate read path's reused buffer
    std::size_t m_startLength = kStartReadLength;
    std::size_t m_maxLength = 0;
    std::size_t m_lastReadLength = 0;

    std::optional<SocketAddress> m_localAddress;
    std::optional<SocketAddress> m_remoteAddress;
};

}  // namespace pellam
