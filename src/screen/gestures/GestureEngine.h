// The touch side of the screen view: turns touch frames into mouse actions on the remote computer,
// panning and zooming of the local view, key aliases and modifier changes. Two pointer modes: in
// trackpad mode a finger moves the remote pointer relative to its motion (with acceleration and
// momentum); in touch-screen mode the pointer goes where the finger is and a slide pans the view.
//
// Gestures are told apart by counting fingers and comparing distances and times with fixed
// thresholds. The engine has no timers of its own: its one-shot deadlines run when the owner
// advances its clock (advanceClock, and before every touch frame), so tests drive time by hand.
//
// Every pointer event leaves as one _rfbPointerEventMsg through the sink, its position kept on the
// remote screen in every mode. A cancelled touch ends the gesture cleanly: a held button is
// released, application switching ends, the glide stops and every touch flag is reset.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "screen/gestures/TouchPoint.h"
#include "screen/input/DeadlineQueue.h"
#include "screen/picture/ScreenGeometry.h"

namespace pellam {

class GestureView;
class InputSink;
class KeyboardHandler;
class ModifierKeys;
struct InputSettings;

class GestureEngine {
public:
    GestureEngine(InputSink& cc, KeyboardHandler& keyboard, ModifierKeys& modifiers,
                  GestureView& view);
    GestureEngine(const GestureEngine&) = delete;
    GestureEngine& operator=(const GestureEngine&) = delete;

    // One frame: every finger on the glass, each with what happened to it, at time `at`.
    void handleTouches(const std::vector<TouchPoint>& touches, Millis at);
    // The platform took the touch away (a system gesture, a window change).
    void cancelTouches(Millis at);
    // Runs the deadlines that have come by `now`.
    void advanceClock(Millis now) { m_timers.advanceTo(now); }
    std::optional<Millis> nextDeadline() const { return m_timers.nextDeadline(); }
    Millis now() const { return m_timers.now(); }

    // The pointer's one exit: button 0 moves, 1 to 5 press or release that button.
    void sendMouseButton(int button, bool isButtonDown);
    // A real mouse points where it is, in either mode (touches keep the record's mode): the
    // pointer goes to point (in the session view's coordinates), then button moves (0), presses
    // or releases there. The view does not follow the pointer.
    void pointDirectlyAt(PointF point, int button, bool isButtonDown);
    void sendMouseMove() { sendMouseButton(0, false); }
    // One wheel step down (button 5) or up (button 4).
    void sendScroll(bool down);

    // A point of the session view in frame-buffer pixels.
    PointF clientDimensionsToServerDimensions(PointF point) const;

    // Button 1 is held down by this engine.
    bool isTouchscreenClicked() const { return m_isTouchscreenClicked; }

private:
    using Touches = std::vector<TouchPoint>;
    // Relative: the trackpad's pointer, kept inside the screen (or half a view inside while the
    // controls are off), with the view following it. Direct: where the finger or mouse is.
    enum class Pointing { Relative, Direct };
    // What a move or a release does to the one-shot modifiers.
    enum class OneShotModifiers { ReleaseUnlessPressing, Keep };

    void sendPointer(int button, bool isButtonDown, Pointing pointing, OneShotModifiers oneShot);
    PointF viewToFrameBuffer(PointF point) const;

    void touchesBegan(const Touches& began, const Touches& all);
    void touchesMoved(const Touches& moved, const Touches& all);
    void touchesEnded(const Touches& all);
    void oneFingerBegan(const TouchPoint& touch);
    void oneFingerMoved(const TouchPoint& touch);
    void oneFingerEnded();
    void multiFingerBegan(const Touches& all);
    void multiFingerMoved(const Touches& all);
    void multiFingerEnded();
    bool pinch(double distanceChange, const Touches& all);
    bool swipeVertically(double distanceChange, PointF first, PointF second);
    void swipeHorizontally(double distanceChange, PointF first, PointF second);

    void sendClickDown();
    void sendClickUp(std::optional<uint64_t> timer);  // none: not from a timer
    void scheduleClickUp();
    void releaseHeldButton();
    void switchClickToDrag();
    void sendTab(bool forward);
    void endAppSelection();
    void handleThreeFingerGesture(int gesture);
    void handleFourFingerGesture(int gesture);
    void undoFourFingerState();

    void accumulateMomentum(PointF movement, double seconds);
    void startHandlingMoveMomentum();
    void handleMoveMomentum();
    void stopMomentum();

    void moveContentOffsetBy(double dx, double dy);
    void sendKeyAlias(std::string_view alias);
    InputSettings settings() const;
    double secondsSinceLastTouch() const;

    InputSink& m_cc;
    KeyboardHandler& m_keyboard;
    ModifierKeys& m_modifiers;
    GestureView& m_view;
    DeadlineQueue m_timers;

    uint8_t m_lastMask = 0;
    int m_fingersDown = 0;

    // One finger.
    int m_firstTouch = -1;
    PointF m_firstTouchPosition;
    PointF m_lastTouchPosition;
    PointF m_nextMousePosition;
    Millis m_lastTouchTime{0};
    PointF m_momentum;
    double m_lastMomentumLimit = 0;
    std::optional<DeadlineQueue::Id> m_momentumTimer;

    // Two or more fingers.
    PointF m_initialFirstTouchPosition;
    PointF m_initialSecondTouchPosition;
    double m_initialDistance = 0;
    double m_initialZoomFactor = 1.0;
    int m_count = 0;  // accumulated swipe distance

    // Phase flags.
    bool m_isTouching = false;
    bool m_isMultiTouching = false;
    bool m_isMoving = false;
    bool m_endHasBegun = false;
    std::size_t m_fingerCount = 0;
    bool m_isVerticalSwiping = false;
    bool m_hasHorizontallySwiped = false;
    bool m_isAppSelecting = false;
    bool m_shouldEndAppSelection = false;

    // Clicks.
    bool m_shouldSendClickDown = false;
    bool m_shouldSendClickUp = false;
    bool m_shouldSendDoubleClickFull = false;
    bool m_shouldSendRightClick = false;
    bool m_isDoubleClickSamePosition = false;
    bool m_isTouchscreenClicked = false;
    bool m_isTouchscreenPanning = false;
    bool m_canTouchscreenPan = false;
    std::optional<uint64_t> m_sendClickUpTimer;  // the one pending release that counts
    uint64_t m_clickUpTimerCount = 0;

    // Three and four fingers.
    int m_threeFingerGestureDoneDuringThisTouch = 0;
    int m_fourFingerGestureDoneDuringThisTouch = 0;
    int m_fourFingerState = 0;
    bool m_shouldUndoFourFingerGesture = false;
};

}  // namespace pellam
