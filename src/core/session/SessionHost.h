// What a session's protocol consumer (the RDP bridge) needs of its session, beyond the framing
// host: the session's copy of the record, the outgoing path, the frame buffer, the screen and the
// record changes that go back to the main thread. The session controller implements it once per
// session and hands it to the consumer it makes through the consumer factory, so the controller
// never includes a protocol.
//
// Threads: every call is made on the session's connect thread, except connectThread() and
// performWithConsumer(). The host
// moves what the screen or the record must see to the main thread itself.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include <QByteArray>
#include <QString>

#include "core/bytes/ConsumerHost.h"
#include "core/bytes/RfbTypes.h"

class QThread;

namespace pellam {

class DataConsumer;
class FrameBuffer;
class ServerInfo;

class SessionHost : public ConsumerHost {
public:
    // The session's own copy of the record (made when the session started); connect thread only.
    virtual const ServerInfo& serverInfo() const = 0;
    virtual QThread* connectThread() const = 0;
    // Any thread: runs fn with the session's consumer on the connect thread, without waiting, in
    // the order of the calls; nothing once the consumer is gone.
    virtual void performWithConsumer(std::function<void(DataConsumer&)> fn) = 0;
    // Outgoing bytes, sent in the order given.
    virtual void sendData(std::span<const uint8_t> bytes) = 0;
    // The protocol handshake is complete: makes the frame buffer and has the screen build its
    // scroll view, waiting for it (bounded). False when the frame buffer or the screen could not
    // be made; the session then ends with an alert and the consumer must stop. Called again when
    // a reactivation changes the depth or the size: the new frame buffer and scroll view replace
    // the old ones, and the screen stays as it was (revealed or not).
    virtual bool completeHandshake(const std::string& name, const _rfbServerInitMsg& sim) = 0;
    // The protocol handshake moved a step further than ever before: the session's stall
    // time-out starts again. Until the first update, a handshake that makes no progress for the
    // time-out ends the session with the time-out alert.
    virtual void handshakeProgressed() = 0;
    // None until the handshake is complete.
    virtual FrameBuffer* frameBuffer() = 0;
    // One changed rectangle of the frame buffer, queued for the screen while connected.
    virtual void queueChangedRect(const _rfbRectangle& rect) = 0;
    virtual void finishedReceivingUpdate() = 0;
    // Once per session: the screen is revealed.
    virtual void gotFirstUpdate() = 0;
    // The progress display moves one step.
    virtual void advanceConnectionState() = 0;
    // The session's fatal alert titled "Connection error".
    virtual void connectionErrorWithText(const std::string& text) = 0;
    // Closes the session's stream from this side, once the current read has returned: the end
    // is reported as the server's closing ("Connection Closed" unless the end was expected).
    virtual void closeConnection() = 0;
    // Text the server put on its clipboard.
    virtual void copyText(const QString& text) = 0;
    // Pins the server key in the record (the saved record changes on the main thread).
    virtual void pinServerKey(const QByteArray& key) = 0;
    // The server's key differs from the pinned one: the key is kept as the record's new key, the
    // top-level consumer pauses and the user is asked; accepting pins the key and lets the
    // consumer go on, refusing ends the session.
    virtual void askAboutChangedServerKey(const QByteArray& key) = 0;
};

// Makes the protocol consumer of a session when its stream opens (connect thread).
using ConsumerFactory = std::function<std::unique_ptr<DataConsumer>(SessionHost& host)>;

}  // namespace pellam
