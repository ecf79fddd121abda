/*
 * Implements the test side of an RFB 3.8 session. connect runs the handshake with blocking reads
 * and writes, and the set and request methods write client messages in network byte order.
 * RecordingSocketStream then reads the server's replies without blocking for the reader under
 * test, copying each byte it returns. pumpUntil drives a DataConsumer from that stream. The
 * reference helpers strip leading colour-map messages from the recording, decode the rest with
 * libvncclient and, for 1-byte server formats, map the indexes through our colour tables for
 * comparison.
 */
#include "RfbTestClient.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LibVncReference.h"
#include "core/bytes/DataConsumer.h"
#include "core/bytes/FrameBuffer.h"
#include "vnc/Handshaker.h"

namespace pellam::test {

namespace {

// Big-endian, as RFB sends multi-byte fields: 0x1234 appends 0x12, then 0x34.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v >> 16));
    put16(out, static_cast<uint16_t>(v));
}

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
// For example, bytes 00 00 01 00 give 256.
uint32_t get32(const uint8_t* p) {
    return uint32_t{get16(p)} << 16 | get16(p + 2);
}

// With trueColour false, the maxima and shifts are zeroed whatever is passed, since a colour-map
// format uses none.
_rfbPixelFormat makeFormat(uint8_t bpp, uint8_t depth, bool trueColour, uint16_t max, uint8_t r,
                           uint8_t g, uint8_t b) {
    _rfbPixelFormat f;
    f.bitsPerPixel = bpp;
    f.depth = depth;
    f.trueColour = trueColour ? 1 : 0;
    f.redMax = f.greenMax = f.blueMax = trueColour ? max : 0;
    f.redShift = trueColour ? r : 0;
    f.greenShift = trueColour ? g : 0;
    f.blueShift = trueColour ? b : 0;
    return f;
}

}  // namespace

// A maximum of 255 at shifts 16/8/0 puts red in bits 16-23 of each 32-bit pixel.
_rfbPixelFormat format32() {
    return makeFormat(32, 24, true, 255, 16, 8, 0);
}
_rfbPixelFormat format16() {
    return makeFormat(16, 15, true, 31, 10, 5, 0);
}
_rfbPixelFormat format8Palette() {
    return makeFormat(8, 8, false, 0, 0, 0, 0);
}
_rfbPixelFormat format8True() {
    // Each 2-bit component has a maximum of 3: blue in bits 0-1, green in 2-3, red in 4-5, so
    // depth is 6.
    return makeFormat(8, 6, true, 3, 4, 2, 0);
}

RfbTestClient::~RfbTestClient() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// send may take fewer bytes than asked, so the loop sends the rest. MSG_NOSIGNAL turns a closed
// peer into an error return instead of SIGPIPE.
bool RfbTestClient::writeAll(const void* data, std::size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::send(m_fd, p, length, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RfbTestClient::readAll(void* data, std::size_t length) {
    auto* p = static_cast<uint8_t*>(data);
    while (length > 0) {
        // recv returns 0 when the peer has closed, and -1 on error or on the 10-second receive
        // timeout set in connect. Both give false.
        const ssize_t n = ::recv(m_fd, p, length, 0);
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RfbTestClient::connect(int port, const std::optional<std::u16string>& password,
                            std::string* error) {
    const auto fail = [error](std::string text) {
        *error = std::move(text);
        return false;
    };
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Bounds each blocking read at 10 seconds, so a silent server fails the test instead of
    // hanging it.
    timeval timeout{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail("connect failed");
    char version[12];
    // The server's 12-byte version must begin "RFB 003.". Whatever minor version it names, the
    // client answers 3.8, and the security-type list format that follows depends on that.
    if (!readAll(version, sizeof version) || std::memcmp(version, "RFB 003.", 8) != 0)
        return fail("no protocol version");
    if (!writeAll("RFB 003.008\n", 12))
        return fail("write failed");
    uint8_t count = 0;
    // A count of zero is treated as failure.
    if (!readAll(&count, 1) || count == 0)
        return fail("no security types");
    std::vector<uint8_t> types(count);
    if (!readAll(types.data(), count))
        return fail("short security types");
    // Security type 2 is VNC authentication; 1 is None.
    const uint8_t wanted = password ? 2 : 1;
    if (std::find(types.begin(), types.end(), wanted) == types.end())
        return fail("security type not offered");
    if (!writeAll(&wanted, 1))
        return fail("write failed");
    if (password) {
        uint8_t challenge[16];
        if (!readAll(challenge, sizeof challenge))
            return fail("no challenge");
        Handshaker::encrypt(challenge, *password);
        if (!writeAll(challenge, sizeof challenge))
            return fail("write failed");
    }
    uint8_t result[4];
    if (!readAll(result, 4))
        return fail("no security result");
    // Under 3.8 a SecurityResult word follows even for None, and any non-zero value means failure.
    if (get32(result) != 0)
        return fail("authentication failed");
    // A shared flag of 1 asks the server to keep other clients connected.
    const uint8_t shared = 1;
    if (!writeAll(&shared, 1))
        return fail("write failed");
    // The 24-byte ServerInit holds width, height, a 16-byte pixel format, 3 padding bytes, then
    // the name length at offset 20.
    uint8_t init[24];
    if (!readAll(init, sizeof init))
        return fail("no server init");
    m_serverInit.framebufferWidth = get16(init);
    m_serverInit.framebufferHeight = get16(init + 2);
    _rfbPixelFormat& f = m_serverInit.format;
    f.bitsPerPixel = init[4];
    f.depth = init[5];
    f.bigEndian = init[6];
    f.trueColour = init[7];
    f.redMax = get16(init + 8);
    f.greenMax = get16(init + 10);
    f.blueMax = get16(init + 12);
    f.redShift = init[14];
    f.greenShift = init[15];
    f.blueShift = init[16];
    m_serverInit.nameLength = get32(init + 20);
    // The cap keeps a bad length from causing a huge allocation.
    if (m_serverInit.nameLength > 4096)
        return fail("name too long");
    m_name.resize(m_serverInit.nameLength);
    if (!readAll(m_name.data(), m_name.size()))
        return fail("short name");
    return true;
}

bool RfbTestClient::setPixelFormat(const _rfbPixelFormat& f) {
    // SetPixelFormat is type 0 plus 3 padding bytes, followed by the 16-byte format ending in 3
    // padding bytes: 20 bytes in all.
    std::vector<uint8_t> msg = {0, 0, 0, 0, f.bitsPerPixel, f.depth, f.bigEndian, f.trueColour};
    put16(msg, f.redMax);
    put16(msg, f.greenMax);
    put16(msg, f.blueMax);
    msg.insert(msg.end(), {f.redShift, f.greenShift, f.blueShift, 0, 0, 0});
    if (!writeAll(msg.data(), msg.size()))
        return false;
    // Stored only after a successful write, so serverInit() then describes the format the server
    // was asked for.
    m_serverInit.format = f;
    return true;
}

bool RfbTestClient::setEncodings(const std::vector<int32_t>& encodings) {
    // Type 2 and one padding byte, then the count, then each encoding as a 32-bit word. Negative
    // pseudo-encodings keep their two's-complement bits through the cast.
    std::vector<uint8_t> msg = {2, 0};
    put16(msg, static_cast<uint16_t>(encodings.size()));
    for (int32_t e : encodings) put32(msg, static_cast<uint32_t>(e));
    return writeAll(msg.data(), msg.size());
}

bool RfbTestClient::requestUpdate(bool incremental, const _rfbRectangle& area) {
    std::vector<uint8_t> msg = {3, static_cast<uint8_t>(incremental ? 1 : 0)};
    put16(msg, area.x);
    put16(msg, area.y);
    put16(msg, area.w);
    put16(msg, area.h);
    return writeAll(msg.data(), msg.size());
}

bool RfbTestClient::requestFullUpdate(bool incremental) {
    return requestUpdate(incremental,
                         {0, 0, m_serverInit.framebufferWidth, m_serverInit.framebufferHeight});
}

bool RecordingSocketStream::hasBytesAvailable() {
    // A zero timeout makes poll report without waiting.
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

long RecordingSocketStream::read(uint8_t* buffer, std::size_t maxLength) {
    // MSG_DONTWAIT keeps this read from blocking, although the socket itself is blocking.
    const ssize_t n = ::recv(m_fd, buffer, maxLength, MSG_DONTWAIT);
    // The peer has closed. This is flagged for peerClosed() and reported as -1, the same as an
    // error.
    if (n == 0) {
        m_closed = true;
        return -1;
    }
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    // Only the bytes handed to the reader are appended, in order, so the copy is exactly the
    // stream the reader saw.
    if (m_record)
        m_recording.insert(m_recording.end(), buffer, buffer + n);
    return n;
}

bool pumpUntil(DataConsumer& consumer, RecordingSocketStream& stream,
               const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // done() is tested first, so a condition that already holds returns without reading.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (consumer.state() == DataConsumerStateStopped)
            break;
        pollfd p{stream.fd(), POLLIN, 0};
        // Waits at most 50 ms at a time, so the deadline and done() are checked again often.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        // As the TCP connection does on each readable event: read until a read finds nothing.
        int count = 0;
        do {
            count = consumer.receiveDataOnStream(stream);
            // A negative count means the peer closed or a read failed, so the answer is whatever
            // done() says at that point.
            if (count < 0)
                return done();
        } while (count > 0);
    }
    return done();
}

std::vector<uint8_t> messagesForLibVncClient(const std::vector<uint8_t>& recording) {
    // libvncclient does not read SetColourMapEntries (it would lose step with the stream), so the
    // palette the servers send before the first update is left out; the comparison looks the
    // reference's indexes up in the palette our reader kept.
    std::size_t start = 0;
    // Each SetColourMapEntries message (type 1) is 6 header bytes plus 6 per colour, with the
    // count at offset 4: 256 colours skip 6 + 1536 = 1542 bytes. The loop stops at the first type
    // that is not 1, or when fewer than 6 bytes remain.
    while (start + 6 <= recording.size() && recording[start] == 1)
        start += 6 + 6 * std::size_t{get16(&recording[start + 4])};
    // min keeps start inside the recording when the last map's declared length runs past its end.
    return {recording.begin() + static_cast<long>(std::min(start, recording.size())),
            recording.end()};
}

ReferenceFormat referenceFormat(const _rfbPixelFormat& f) {
    return {f.bitsPerPixel, f.depth,   f.bigEndian, f.trueColour, f.redMax,
            f.greenMax,     f.blueMax, f.redShift,  f.greenShift, f.blueShift};
}

std::optional<std::vector<uint8_t>> decodeWithLibVncClient(const std::vector<uint8_t>& recording,
                                                           int width, int height,
                                                           const _rfbPixelFormat& f) {
    return decodeWithReference(messagesForLibVncClient(recording), width, height,
                               referenceFormat(f));
}

std::vector<uint8_t> referenceInOurLayout(const std::vector<uint8_t>& reference,
                                          const FrameBuffer& ours) {
    // Only a 1-byte server format needs translating; wider formats are compared as they are.
    if (ours.serverBytesPerPixel() != 1)
        return reference;
    std::vector<uint8_t> out;
    out.reserve(reference.size() * static_cast<std::size_t>(ours.clientBytesPerPixel()));
    for (uint8_t index : reference) {
        // A true-colour 8-bit format looks up 16-bit table entries (2 bytes, low byte first); a
        // palette format looks up 32-bit entries (4 bytes, low byte first).
        if (ours.sim().format.trueColour) {
            const uint16_t v = ours.lowColorMapTable()[index];
            out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        } else {
            const uint32_t v = ours.colorMapTable()[index];
            out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                   static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
        }
    }
    return out;
}

}  // namespace pellam::test
