/*
 * Uses libvncclient's message handling as a second decoder. ReferenceDecoder builds an rfbClient
 * that never connects, gives it the requested pixel format and points it at the caller's frame
 * buffer; decodeFrom then lets the library read messages from any socket. decodeWithReference
 * pushes a recorded byte stream through a socket pair from a writer thread into a fresh decoder
 * and returns the pixels.
 */
#include "LibVncReference.h"

#include <cstdlib>
#include <thread>

#include <rfb/rfbclient.h>
#include <sys/socket.h>
#include <unistd.h>

// libvncclient's VNC authentication response; exported by the library without a header.
extern "C" void rfbClientEncryptBytes(unsigned char* bytes, char* passwd);

namespace pellam::test {

namespace {

void quietLog(const char*, ...) {}

}  // namespace

ReferenceDecoder::ReferenceDecoder(int width, int height, const ReferenceFormat& format,
                                   uint8_t* pixels) {
    // Both library log hooks are process-wide globals, so this silences them for every client.
    rfbClientLog = quietLog;
    rfbClientErr = quietLog;
    m_client = rfbGetClient(8, 3, 4);
    m_client->width = width;
    m_client->height = height;
    m_client->format.bitsPerPixel = format.bpp;
    m_client->format.depth = format.depth;
    m_client->format.bigEndian = format.bigEndian;
    m_client->format.trueColour = format.trueColour;
    m_client->format.redMax = format.redMax;
    m_client->format.greenMax = format.greenMax;
    m_client->format.blueMax = format.blueMax;
    m_client->format.redShift = format.redShift;
    m_client->format.greenShift = format.greenShift;
    m_client->format.blueShift = format.blueShift;
    // The library writes into the caller's buffer, which must hold width*height*bpp/8 bytes and
    // outlive the decoder.
    m_client->frameBuffer = pixels;
}

ReferenceDecoder::~ReferenceDecoder() {
    m_client->frameBuffer = nullptr;
    // The cursor shape it keeps for the application, which its clean-up leaves behind.
    free(m_client->rcSource);
    free(m_client->rcMask);
    m_client->rcSource = m_client->rcMask = nullptr;
    m_client->sock = -1;  // the caller's
    rfbClientCleanup(m_client);
}

void ReferenceDecoder::decodeFrom(int fd) {
    m_client->sock = fd;
    // Zeroing the buffered count keeps bytes left from an earlier stream from being read as part
    // of this one.
    m_client->buffered = 0;
    // HandleRFBServerMessage returns false at end of stream or on a message it cannot handle,
    // which ends the loop.
    while (HandleRFBServerMessage(m_client)) {
    }
}

std::optional<std::vector<uint8_t>> decodeWithReference(const std::vector<uint8_t>& recording,
                                                        int width, int height,
                                                        const ReferenceFormat& format) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return std::nullopt;
    // The writer has its own thread because the recording may exceed the socket buffer while this
    // thread decodes. SHUT_WR afterwards gives the decoder end-of-stream.
    std::thread writer([&recording, fd = sv[1]] {
        std::size_t off = 0;
        while (off < recording.size()) {
            const ssize_t n =
                ::send(fd, recording.data() + off, recording.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            off += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
    });
    // For example, 480x854 at 32 bpp gives 480*854*4 = 1639680 bytes.
    const std::size_t size = static_cast<std::size_t>(width) * height * (format.bpp / 8);
    std::vector<uint8_t> pixels(size);
    {
        // Scoped so that the decoder is torn down before the socket is shut and closed.
        ReferenceDecoder decoder(width, height, format, pixels.data());
        decoder.decodeFrom(sv[0]);
    }
    ::shutdown(sv[0], SHUT_RDWR);  // ends a writer still blocked when decoding stopped early
    writer.join();
    ::close(sv[0]);
    ::close(sv[1]);
    // Pixels come back even when decoding stopped part way; only a failed socketpair gives
    // nullopt.
    return pixels;
}

void referenceVncResponse(uint8_t* challenge16, const char* password) {
    // const_cast because the library declares a char*. The challenge bytes are overwritten with
    // the response.
    rfbClientEncryptBytes(challenge16, const_cast<char*>(password));
}

}  // namespace pellam::test
