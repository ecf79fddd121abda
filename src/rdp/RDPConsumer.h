// The RDP session bridge: the protocol consumer that joins the RDP core to a session. It owns the
// core's connection context, fills it from the session's record, feeds it the framed bytes,
// implements the core's driver table (sending, drawing into the frame buffer, sound playback and
// the clipboard text), pins the server's public key to the record, completes the handshake with
// the session when the core becomes active, and turns the program's key and pointer records into
// RDP input.
//
// Every core call runs on the session's connect thread; key and pointer events made on another
// thread are carried there, in order.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/bytes/DataConsumer.h"
#include "rdp/RDPKeyTranslator.h"

struct _rdpc;
struct _rdpc_playback_packet;

namespace pellam {

class AudioStreamPlayback;
class SessionHost;

class RDPConsumer : public DataConsumer {
public:
    // What the user reads when the session fails here. A server that demands a security this
    // program cannot do, or sends the connection on elsewhere, ends it with a "Connection error"
    // (refuseConnection); anything else with a "Stream Error".
    static constexpr const char* kUnreadableText = "The server sent data that cannot be read.";
    static constexpr const char* kUnsupportedSecurityText =
        "The server asks for a kind of encryption that this program does not support.";
    static constexpr const char* kNoEncryptionText =
        "The server offers no encryption, and this program connects only with encryption. On "
        "that computer, turn encryption on for Remote Desktop connections.";
    static constexpr const char* kUnsupportedDepthText =
        "The server chose a colour depth that this program does not support.";
    static constexpr const char* kBadServerKeyText =
        "The server's public key cannot be used for a secure connection.";
    static constexpr const char* kNoScreenText = "The remote screen could not be shown.";
    static constexpr const char* kRedirectedText =
        "The server sent this connection on to another server, which this program cannot follow.";

    // The text for a server that refused standard RDP security (the only security this program
    // speaks) with the given failureCode (MS-RDPBCGR 2.2.1.2.2): what the server requires and
    // what can be changed on that computer.
    static std::string negotiationFailureText(uint32_t failureCode);

    explicit RDPConsumer(SessionHost& host);
    ~RDPConsumer() override;

    bool consumeBytes(const uint8_t* bytes, int length) override;
    void doPostConnectInit() override;
    void sendPointerEvent(_rfbPointerEventMsg msg) override;
    void sendKeyEvent(_rfbKeyEventMsg msg) override;

    // The core's driver callbacks, reached through the driver table.
    int doNetworkSend(const uint8_t* bytes, int length);
    void doGetRect(int x, int y, int w, int h, uint8_t** address, int* bytesPerRow,
                   int* bytesPerPixel);
    void doUpdateRect(int x, int y, int w, int h);
    void doUpdateEnd();
    void doInitAudio(void* soundContext);
    void doPlayAudio(const _rdpc_playback_packet& packet);
    void doSetAudioVolume(float left, float right);
    void doClipAvailable(void* clipContext);
    void doClipSetText(const uint16_t* units, int count);

    const _rdpc& context() const { return *m_context; }

private:
    bool isOnConnectThread() const;
    void noteHandshakeProgress();
    void checkServerKey();
    // The core became active: the first time, and after a reactivation that changed the depth or
    // the desktop size, the session gets a frame buffer for it.
    void completeHandshake();
    void stopAndCloseConnection();
    // The server demands what this program cannot do: the "Connection error" alert with the
    // text, and the session ends without a further alert.
    void refuseConnection(const std::string& text);
    void releasePixels();

    SessionHost& m_host;
    std::unique_ptr<_rdpc> m_context;  // large: 64 KB of history and 64 KB of send buffer
    bool m_isKeyExchangeDone = false;
    bool m_isHandShakeDone = false;
    int m_furthestStep = -1;  // of the connection sequence, until the first update
    bool m_gotFirstUpdate = false;
    uint8_t m_lastMouseButtonMask = 0;
    RDPKeyTranslator m_keys;
    std::unique_ptr<AudioStreamPlayback> m_audioPlayback;  // made when the sound channel asks
    void* m_soundContext = nullptr;
    // Held from a rectangle's get_rect to its update_rect, so the screen never reads half of one.
    std::unique_lock<std::mutex> m_pixelLock;
};

}  // namespace pellam
