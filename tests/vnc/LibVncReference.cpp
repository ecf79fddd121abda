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

std::optional<std::vector<uint8_t>> decodeWithReference(const std::vector<uint8_t>& recording,
                                                        int width, int height,
                                                        const ReferenceFormat& format) {
    rfbClientLog = quietLog;
    rfbClientErr = quietLog;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return std::nullopt;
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
    rfbClient* client = rfbGetClient(8, 3, 4);
    client->width = width;
    client->height = height;
    client->format.bitsPerPixel = format.bpp;
    client->format.depth = format.depth;
    client->format.bigEndian = format.bigEndian;
    client->format.trueColour = format.trueColour;
    client->format.redMax = format.redMax;
    client->format.greenMax = format.greenMax;
    client->format.blueMax = format.blueMax;
    client->format.redShift = format.redShift;
    client->format.greenShift = format.greenShift;
    client->format.blueShift = format.blueShift;
    client->sock = sv[0];
    const std::size_t size = static_cast<std::size_t>(width) * height * (format.bpp / 8);
    std::vector<uint8_t> pixels(size);
    client->frameBuffer = pixels.data();
    while (HandleRFBServerMessage(client)) {
    }
    client->frameBuffer = nullptr;
    // The cursor shape it keeps for the application, which its clean-up leaves behind.
    free(client->rcSource);
    free(client->rcMask);
    client->rcSource = client->rcMask = nullptr;
    ::shutdown(sv[0], SHUT_RDWR);  // ends a writer still blocked when decoding stopped early
    rfbClientCleanup(client);
    writer.join();
    ::close(sv[1]);
    return pixels;
}

void referenceVncResponse(uint8_t* challenge16, const char* password) {
    rfbClientEncryptBytes(challenge16, const_cast<char*>(password));
}

}  // namespace pellam::test
