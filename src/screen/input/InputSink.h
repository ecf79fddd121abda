// Where the screen's input goes: the session controller takes key and pointer records and hands
// them to the protocol consumer, and answers with the record's input settings.
#pragma once

#include "core/bytes/RfbTypes.h"
#include "screen/input/InputSettings.h"

namespace pellam {

class InputSink {
public:
    virtual ~InputSink() = default;

    // Main thread; the record is handed on without waiting.
    virtual void sendPointerInput(const _rfbPointerEventMsg& event) = 0;
    virtual void sendKeyInput(const _rfbKeyEventMsg& event) = 0;
    // Asked after every pointer event; paces screen updates (nothing to do for RDP).
    virtual void requestDelayedUpdate() = 0;
    // The record's settings as they are now.
    virtual InputSettings inputSettings() const = 0;
};

}  // namespace pellam
