// The touch side of the screen view plugs in here: ScrollView hands every input event (touch,
// mouse, wheel, key) to its input handler first and falls back to its own desktop behaviour
// (Ctrl+wheel zooms, the wheel and a left- or middle-button drag pan) only for events the
// handler leaves.
#pragma once

class QEvent;

namespace pellam {

class ScrollViewInput {
public:
    virtual ~ScrollViewInput() = default;
    // Answers true when the event was taken.
    virtual bool handleInputEvent(QEvent* event) = 0;
};

}  // namespace pellam
