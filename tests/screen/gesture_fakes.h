// Recording stand-ins for what the keyboard handler and the gesture engine talk to: the session
// controller (records, stamped with the engine's clock when one is given), the toolbar's modifier
// keys and the screen view. Records read as "P<mask> x,y" and "K+ <key>" / "K- <key>" (hex).
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes/RfbTypes.h"
#include "screen/gestures/GestureView.h"
#include "screen/gestures/SessionControls.h"
#include "screen/gestures/TouchPoint.h"
#include "screen/input/DeadlineQueue.h"
#include "screen/input/InputSink.h"
#include "screen/input/KeyboardHandler.h"
#include "screen/input/ModifierKeys.h"

namespace pellam::test {

// Turns each outgoing pointer or key message into one text record and checks the RFB message type
// on the way (5 for pointer, 4 for key). Tests compare the records vector as a whole.
class RecordingSink : public InputSink {
public:
    explicit RecordingSink(InputSettings settings = {}) : settings(settings) {}

    // The button mask prints in decimal, so a mask of 1 at the default pointer reads "P1 400,300".
    void sendPointerInput(const _rfbPointerEventMsg& event) override {
        EXPECT_EQ(event.type, 5);
        // snprintf truncates rather than writing past the 48 bytes, which hold the letter, the
        // mask and two coordinates.
        char text[48];
        std::snprintf(text, sizeof text, "P%d %d,%d", event.buttonMask, pointerX(event),
                      pointerY(event));
        records.push_back(stamp() + text);
    }
    // Keys print in lower-case hex after "+" for down and "-" for up, e.g. "K+ ffe3". The padding
    // byte must be zero.
    void sendKeyInput(const _rfbKeyEventMsg& event) override {
        EXPECT_EQ(event.type, 4);
        EXPECT_EQ(event.pad, 0);
        char text[48];
        std::snprintf(text, sizeof text, "K%c %x", event.down ? '+' : '-', keyOf(event));
        records.push_back(stamp() + text);
    }
    // Only counted, so update requests never show in records.
    void requestDelayedUpdate() override { ++delayedUpdates; }
    // Returns the current settings by value, so a test that edits settings after construction
    // changes what later calls see.
    InputSettings inputSettings() const override { return settings; }

    InputSettings settings;
    std::vector<std::string> records;
    int delayedUpdates = 0;
    std::function<Millis()> clock;  // stamps records with "<ms>: " when set

private:
    // Without a clock the prefix is empty. The Qt adapter test clears the clock so that its
    // records read without times.
    std::string stamp() const {
        return clock ? std::to_string(clock().count()) + ": " : std::string();
    }
};

// The toolbar's modifier states with the plain tap rules (one-shot, locked, off).
class FakeModifiers : public ModifierKeys {
public:
    // The titles fix what each index means: 0 Shift, 1 Ctrl, 2 Cmd or Alt, 3 Opt or Win.
    // sendModifierKey passes the title to the keyboard handler, which turns it into a keysym.
    FakeModifiers(KeyboardHandler& keyboard, bool mac) : m_keyboard(keyboard) {
        m_titles = mac ? std::array<const char*, 4>{"Shift", "Ctrl", "Cmd", "Opt"}
                       : std::array<const char*, 4>{"Shift", "Ctrl", "Alt", "Win"};
    }

    // The index must be 0 to 3, because std::array's operator[] does no bounds check.
    ModifierState getModifierForIndex(int index) const override { return states[index]; }
    void setModifierForIndex(int index, ModifierState state) override { states[index] = state; }
    void sendModifierKey(int index, bool isOn) override {
        m_keyboard.sendKey(m_titles[index], isOn ? KeyPressDown : KeyPressUp);
    }
    // Off becomes one-shot and sends a press; one-shot or locked both become off and send a
    // release. For example, toggleModifier(1) from off records "K+ ffe3" and leaves states[1]
    // one-shot.
    void toggleModifier(int index) override {
        const bool wasOff = states[index] == ModifierOff;
        states[index] = wasOff ? ModifierOneShot : ModifierOff;
        sendModifierKey(index, wasOff);
    }
    // Only one-shot modifiers are cleared, in index order, each with a key release. Locked ones
    // stay down.
    void clearNonStickyModifiers() override {
        for (int i = 0; i < 4; ++i)
            if (states[i] == ModifierOneShot) {
                states[i] = ModifierOff;
                sendModifierKey(i, false);
            }
    }
    // Counted only; the buttons' look is not modelled.
    void updateButtonStates() override { ++buttonRefreshes; }

    // Public so that a test can set a state directly, e.g. states[0] = ModifierLocked, without any
    // key being sent.
    std::array<ModifierState, 4> states{ModifierOff, ModifierOff, ModifierOff, ModifierOff};
    int buttonRefreshes = 0;

private:
    // Held by reference, so the handler must outlive this object. GestureRig ensures this by
    // declaring keyboard before modifiers, so modifiers is destroyed first.
    KeyboardHandler& m_keyboard;
    std::array<const char*, 4> m_titles;
};

// A screen view of 1024 x 768 points over a 1024 x 768 frame buffer at zoom 1, logging what the
// engine asks of it (cursor and tile calls are only counted); also the session's controls around
// it.
class FakeView : public GestureView, public SessionControls {
public:
    double zoomFactor() const override { return zoom; }
    SizeF frameBufferSize() const override { return frameBuffer; }
    SizeF boundsSize() const override { return bounds; }
    PointF contentOffset() const override { return offset; }
    PointF frameOrigin() const override { return frame; }
    bool isQuitting() const override { return false; }

    PointF lastSentMouseLocation() const override { return pointer; }
    void setLastSentMouseLocation(PointF location) override { pointer = location; }
    void updateCursor() override {}
    void scaleCursor() override { log.push_back("scaleCursor"); }
    void hideCursor() override {}

    void updateContentPosition() override {}
    void updateScreenViews() override { ++tilePlacements; }
    // Takes the wanted offset as is, with no clamping to the content.
    void setCorrectedContentOffset(PointF wanted) override { offset = wanted; }

    void beginPinch() override { log.push_back("beginPinch"); }
    bool isPinching() const override { return pinching; }
    void setPinching(bool on) override { pinching = on; }
    // Default stream formatting prints the factor briefly, so 1.25 logs "doZoom 1.25", as the
    // view-operation tests expect.
    void doZoom(double factor) override {
        std::ostringstream text;
        text << "doZoom " << factor;
        log.push_back(text.str());
    }
    void doZoomFinal() override { log.push_back("doZoomFinal"); }
    void doNiceZoom() override { log.push_back("doNiceZoom"); }
    bool shouldSendNiceZoom() const override { return niceZoom; }
    void setShouldSendNiceZoom(bool on) override { niceZoom = on; }

    bool isKeyboardVisible() const override { return keyboardVisible; }
    // Logs every call, even when the visibility does not change.
    void setKeyboardHidden(bool hidden) override {
        keyboardVisible = !hidden;
        log.push_back(hidden ? "hideKeyboard" : "showKeyboard");
    }
    void clearDisplayedText() override {}
    bool isStatusBarHidden() const override { return statusBarHidden; }
    void setStatusBarHidden(bool hidden) override {
        statusBarHidden = hidden;
        log.push_back(hidden ? "hideStatusBar" : "showStatusBar");
    }

    double zoom = 1.0;
    SizeF frameBuffer{1024, 768};
    SizeF bounds{1024, 768};
    PointF offset;
    PointF frame;
    // Trackpad records stay at this point until a drag moves it. Touch-screen taps replace it with
    // the finger's position.
    PointF pointer{400, 300};
    bool pinching = false;
    bool niceZoom = false;
    bool keyboardVisible = false;
    // Starts hidden, so the three-finger swipe down logs "showStatusBar".
    bool statusBarHidden = true;
    int tilePlacements = 0;
    std::vector<std::string> log;
};

// A frame written as "1B 100,100; 2S 200,100": finger id, phase (B began, M moved, S stationary,
// E ended) and position.
inline std::vector<TouchPoint> frame(const std::string& text) {
    std::vector<TouchPoint> touches;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, ';')) {
        TouchPoint touch;
        char phase = 0;
        double x = 0;
        double y = 0;
        // The leading space skips blanks after ';'. The phase letter must follow the id directly,
        // as in "2M", and the coordinates are split by a comma.
        if (std::sscanf(part.c_str(), " %d%c %lf,%lf", &touch.id, &phase, &x, &y) != 4) {
            ADD_FAILURE() << "bad frame: " << text;
            return {};
        }
        touch.position = {x, y};
        // Any letter other than B, M or E, 'S' included, is taken as stationary.
        switch (phase) {
            case 'B':
                touch.phase = TouchPhase::Began;
                break;
            case 'M':
                touch.phase = TouchPhase::Moved;
                break;
            case 'E':
                touch.phase = TouchPhase::Ended;
                break;
            default:
                touch.phase = TouchPhase::Stationary;
                break;
        }
        touches.push_back(touch);
    }
    return touches;
}

}  // namespace pellam::test
