// What the Remote Framebuffer reader needs of the session beyond what every consumer needs. The
// session controller implements it; every call comes from the connect thread, and the host moves
// the work that belongs to the main thread there without waiting.
#pragma once

#include <string>

#include "core/bytes/ConsumerHost.h"
#include "core/bytes/RfbTypes.h"

namespace pellam {

class FrameBuffer;

class VncHost : public ConsumerHost {
public:
    // The session's frame buffer, or none before the handshake completed.
    virtual FrameBuffer* frameBuffer() = 0;
    // A rectangle of the frame buffer changed (pseudo-rectangles are reported too).
    virtual void updateScreenViewsWithRect(const _rfbRectangle& rect) = 0;
    // The server moved the pointer (main thread, without waiting).
    virtual void setCursorLocation(int x, int y) = 0;
    // A whole update has been read.
    virtual void finishedReceivingUpdate() = 0;
    // The first whole update of the session has been read (main thread, without waiting).
    virtual void gotFirstUpdate() = 0;
    // Server clipboard text: bytes of 8-bit (Latin-1) characters as the server sent them.
    virtual void copyText(const std::string& latin1) = 0;
    // The server's cursor shape looks like a text cursor.
    virtual void setCursorWillType(bool willType) = 0;
    // The server takes media keys: the record learns it.
    virtual void setSupportsMediaKeys() = 0;
};

}  // namespace pellam
