// What the gestures ask of the session view around the screen: the on-screen keyboard with its
// echo, and the full-screen toggle that hides the toolbar.
#pragma once

namespace pellam {

class SessionControls {
public:
    virtual ~SessionControls() = default;

    virtual bool isKeyboardVisible() const = 0;
    virtual void setKeyboardHidden(bool hidden) = 0;
    virtual void clearDisplayedText() = 0;
    virtual bool isStatusBarHidden() const = 0;
    virtual void setStatusBarHidden(bool hidden) = 0;
};

}  // namespace pellam
