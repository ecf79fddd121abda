// libvncclient as the reference decoder. Kept apart from the program's own headers, whose record
// names the library's headers define as macros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _rfbClient;

namespace pellam::test {

struct ReferenceFormat {
    uint8_t bpp, depth, bigEndian, trueColour;
    uint16_t redMax, greenMax, blueMax;
    uint8_t redShift, greenShift, blueShift;
};

// libvncclient reading server messages (everything after the handshake) from sockets into a
// width x height frame buffer of the given client format, which the caller owns. One decoder
// serves any number of streams in turn; its zlib streams run on from one to the next, as one
// connection's would.
class ReferenceDecoder {
public:
    ReferenceDecoder(int width, int height, const ReferenceFormat& format, uint8_t* pixels);
    ~ReferenceDecoder();
    ReferenceDecoder(const ReferenceDecoder&) = delete;
    ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

    // Decodes every message the socket brings, until the stream ends or a message fails.
    void decodeFrom(int fd);

private:
    ::_rfbClient* m_client;
};

// Decodes recorded server messages with a fresh decoder; answers its pixels as it stores them.
std::optional<std::vector<uint8_t>> decodeWithReference(const std::vector<uint8_t>& recording,
                                                        int width, int height,
                                                        const ReferenceFormat& format);

// libvncclient's VNC authentication response for the 16-byte challenge, in place.
void referenceVncResponse(uint8_t* challenge16, const char* password);

}  // namespace pellam::test

namespace pellam::test {

// Writes a VNC password file (the obfuscated form vncpasswd writes) with libvncserver.
bool writeVncPasswordFile(const std::string& path, const std::string& password);

}  // namespace pellam::test
