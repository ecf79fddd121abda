// The screen's input as the session takes it: key and pointer records go to the session
// controller, and the input settings are read from the session's record as it is now.
#pragma once

#include "screen/input/InputSink.h"

namespace pellam {

class SessionScreenEvents;
struct SessionFacts;

class SessionInputSink : public InputSink {
public:
    // Both must outlive the sink; facts is read at every ask, so a changed record applies at once.
    SessionInputSink(SessionScreenEvents& cc, const SessionFacts& facts);

    void sendPointerInput(const _rfbPointerEventMsg& event) override;
    void sendKeyInput(const _rfbKeyEventMsg& event) override;
    void requestDelayedUpdate() override {}  // RDP servers send updates unasked
    InputSettings inputSettings() const override;

private:
    SessionScreenEvents& m_cc;
    const SessionFacts& m_facts;
};

}  // namespace pellam
