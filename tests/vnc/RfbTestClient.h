// A test-only Remote Framebuffer client handshake over a blocking loopback socket: protocol
// version, security None or VNC authentication, client and server init, pixel format, encodings
// and update requests. After it, the server's messages are read by the reader under test through
// the socket stream below, which keeps a copy of every byte for the reference decoder.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LibVncReference.h"
#include "core/bytes/ReadStream.h"
#include "core/bytes/RfbTypes.h"

namespace pellam {
class DataConsumer;
class FrameBuffer;
}  // namespace pellam

namespace pellam::test {

class RfbTestClient {
public:
    RfbTestClient() = default;
    ~RfbTestClient();
    RfbTestClient(const RfbTestClient&) = delete;
    RfbTestClient& operator=(const RfbTestClient&) = delete;

    // Connects to 127.0.0.1:port and runs the handshake up to the server init. With a password,
    // VNC authentication is chosen (and must be offered); without, security None.
    bool connect(int port, const std::optional<std::u16string>& password, std::string* error);
    bool setPixelFormat(const _rfbPixelFormat& format);
    bool setEncodings(const std::vector<int32_t>& encodings);
    bool requestUpdate(bool incremental, const _rfbRectangle& area);
    bool requestFullUpdate(bool incremental);

    int fd() const { return m_fd; }
    const _rfbServerInitMsg& serverInit() const { return m_serverInit; }
    const std::string& desktopName() const { return m_name; }

private:
    bool writeAll(const void* data, std::size_t length);
    bool readAll(void* data, std::size_t length);

    int m_fd = -1;
    _rfbServerInitMsg m_serverInit;
    std::string m_name;
};

// The socket as a ReadStream that records what it reads.
class RecordingSocketStream : public ReadStream {
public:
    enum class Keep { Copy, Nothing };
    explicit RecordingSocketStream(int fd, Keep keep = Keep::Copy)
        : m_fd(fd), m_record(keep == Keep::Copy) {}
    int fd() const { return m_fd; }
    bool hasBytesAvailable() override;
    long read(uint8_t* buffer, std::size_t maxLength) override;
    const std::vector<uint8_t>& recording() const { return m_recording; }
    bool peerClosed() const { return m_closed; }

private:
    int m_fd;
    bool m_record;
    bool m_closed = false;
    std::vector<uint8_t> m_recording;
};

// Feeds the consumer from the stream until done() holds, the consumer stops, the peer closes or
// the bound passes; answers done().
bool pumpUntil(DataConsumer& consumer, RecordingSocketStream& stream,
               const std::function<bool()>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(20));

// The pixel formats the tests ask servers for, in the frame buffer's own layouts.
_rfbPixelFormat format32();        // little-endian, red at 16, green at 8, blue at 0
_rfbPixelFormat format16();        // little-endian 5-5-5 at 10, 5, 0
_rfbPixelFormat format8Palette();  // colour map
_rfbPixelFormat format8True();     // 2 bits per component at 4, 2, 0

// The recorded server messages as libvncclient is to read them, and our pixel format in its terms.
std::vector<uint8_t> messagesForLibVncClient(const std::vector<uint8_t>& recording);
ReferenceFormat referenceFormat(const _rfbPixelFormat& format);

// Decodes the recorded server messages with libvncclient, the reference implementation, with the
// given size and client pixel format; answers its frame buffer (1, 2 or 4 bytes per pixel as the
// format says) or nothing when it failed.
std::optional<std::vector<uint8_t>> decodeWithLibVncClient(const std::vector<uint8_t>& recording,
                                                           int width, int height,
                                                           const _rfbPixelFormat& format);

// Our frame buffer brought to libvncclient's layout for comparison: 8-bit formats are stored by
// us as their table entries, so the reference's indexes are looked up the same way.
std::vector<uint8_t> referenceInOurLayout(const std::vector<uint8_t>& reference,
                                          const FrameBuffer& ours);

}  // namespace pellam::test
