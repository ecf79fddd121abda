/*
 * Turns each frame of touches into remote pointer events, wheel steps, key aliases, modifier
 * changes and local panning and zooming. handleTouches splits a frame by phase and passes it to
 * the began, moved and ended handlers in that order. Those handlers choose the one-finger path or
 * the multi-finger path from the finger counts and from m_isMultiTouching, and flags carry the
 * gesture's state from one frame to the next. Timing comes from m_timers, whose deadlines run only
 * when the owner advances the clock; the scheduled lambdas flip flags, release buttons or run the
 * next momentum step. Every pointer event passes through sendPointer, which clamps the position to
 * the screen, sends one event through the sink and may clear one-shot modifiers.
 */
#include "screen/gestures/GestureEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/bytes/RfbTypes.h"
#include "screen/gestures/GestureView.h"
#include "screen/gestures/PointerMotion.h"
#include "screen/input/InputSink.h"
#include "screen/input/KeyboardHandler.h"
#include "screen/input/ModifierKeys.h"

namespace pellam {

namespace {

constexpr Millis kClickDownWindow{300};     // a longer hold does not click
constexpr Millis kClickUpDelay{200};        // button-up after a tap's button-down
constexpr Millis kDoubleClickWindow{300};   // counts from the second touch
constexpr Millis kTouchPanelDragHold{700};  // a touch-panel hold becomes a drag
constexpr Millis kRightClickWindow{200};    // longest two-finger tap that right-clicks
// One momentum step; kMomentumStepSeconds is the same 10 ms given in seconds for the motion model.
constexpr Millis kMomentumStep{10};
constexpr double kMomentumStepSeconds = 0.01;
// Measured between touch positions in view points: a second tap this close reuses the first tap's
// position.
constexpr double kDoubleClickRadius = 20;
// A trackpad finger that strays more than this from where it landed, on either axis, sends no
// click.
constexpr double kTapSlop = 5;
// Two fingers must change their spread by more than this before a pinch starts.
constexpr double kPinchDeadBand = 50;
// In screen view a 400-point change in spread adds 1.0 to the zoom factor.
constexpr double kPinchPointsPerZoom = 400;
// In key mode each 20-point change in spread sends one zoom-in or zoom-out alias.
constexpr double kKeyPinchStep = 20;
constexpr double kBottomSnapZone = 11;
// Accumulated vertical swipe units that make one wheel step.
constexpr int kWheelStep = 30;
constexpr int kModifierAppSwitch = 2;  // Alt, or Cmd on a Mac
constexpr int kModifierFourth = 3;     // the Windows key, or Opt on a Mac
// The gesture id that handleFourFingerGesture stores in m_fourFingerState.
constexpr int kShowDesktopGesture = 2;

double distanceBetween(PointF a, PointF b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

PointF midpoint(PointF a, PointF b)
{
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// A frame-buffer coordinate as the record carries it: truncated toward zero and on the screen.
uint16_t toPixel(double v, double size)
{
    // Index of the last pixel; for example a width of 1024.0 gives 1023, so 1023.7 truncates to
    // 1023 and -0.5 clamps to 0. A size below 1 gives 0.
    const double last = std::max(0.0, std::floor(size) - 1);
    return static_cast<uint16_t>(std::clamp(std::trunc(v), 0.0, last));
}

}  // namespace

// Only references are kept, so the sink, keyboard, modifiers and view must outlive the engine.
GestureEngine::GestureEngine(InputSink& cc, KeyboardHandler& keyboard, ModifierKeys& modifiers,
                             GestureView& view)
    : m_cc(cc), m_keyboard(keyboard), m_modifiers(modifiers), m_view(view)
{
}

InputSettings GestureEngine::settings() const
{
    // Returns a copy, so each handler reads the settings once into a local and works from that
    // snapshot.
    return m_cc.inputSettings();
}

double GestureEngine::secondsSinceLastTouch() const
{
    // Measured on the queue's clock, which moves only as frames and advanceClock push it forward.
    return std::chrono::duration<double>(now() - m_lastTouchTime).count();
}

void GestureEngine::sendKeyAlias(std::string_view alias)
{
    m_keyboard.sendKeyAlias(alias);
}

// ---- Frames -------------------------------------------------------------------------------

void GestureEngine::handleTouches(const std::vector<TouchPoint>& touches, Millis at)
{
    // Runs deadlines due before this frame first, so an expired click window or pending release
    // has taken effect before the new touches are judged.
    m_timers.advanceTo(at);
    Touches began;
    Touches moved;
    bool anyEnded = false;
    // Recounted from zero each frame: every touch not in the Ended phase counts as a finger still
    // down.
    m_fingersDown = 0;
    for (const TouchPoint& touch : touches) {
        if (touch.phase == TouchPhase::Began)
            began.push_back(touch);
        else if (touch.phase == TouchPhase::Moved)
            moved.push_back(touch);
        // This is not an else branch, so an Ended touch is never also counted as down.
        if (touch.phase == TouchPhase::Ended)
            anyEnded = true;
        else
            ++m_fingersDown;
    }
    if (!began.empty())
        touchesBegan(began, touches);
    if (!moved.empty())
        touchesMoved(moved, touches);
    if (anyEnded)
        touchesEnded(touches);
}

void GestureEngine::cancelTouches(Millis at)
{
    m_timers.advanceTo(at);
    m_fingersDown = 0;
    stopMomentum();
    m_shouldSendClickUp = false;
    m_sendClickUpTimer.reset();
    // Must come before the flags are reset, because the release is sent only while
    // m_isTouchscreenClicked is still set.
    releaseHeldButton();
    if (m_isAppSelecting)
        endAppSelection();
    if (m_view.isPinching()) {
        // Ends what the pinch started: the zoom preview, or the remote zoom key held down.
        if (settings().screenView)
            m_view.doZoomFinal();
        else
            sendKeyAlias("StateZoomEnd");
        m_view.setPinching(false);
    }
    m_isTouching = m_isMultiTouching = m_isMoving = false;
    // Setting this makes oneFingerMoved ignore any late move of the cancelled touch.
    m_endHasBegun = true;
    m_isVerticalSwiping = m_hasHorizontallySwiped = false;
    m_shouldEndAppSelection = false;
    m_shouldSendClickDown = m_shouldSendDoubleClickFull = m_shouldSendRightClick = false;
    m_view.setShouldSendNiceZoom(false);
    m_canTouchscreenPan = m_isTouchscreenPanning = false;
    m_shouldUndoFourFingerGesture = false;
    m_view.updateScreenViews();
}

void GestureEngine::touchesBegan(const Touches& began, const Touches& all)
{
    if (settings().computerType == kInputComputerTypeTouchPanel)
        m_view.hideCursor();
    m_endHasBegun = false;
    // A finger added to a running swipe or pinch changes nothing.
    if (all.size() > 2 && (m_isVerticalSwiping || m_hasHorizontallySwiped || m_view.isPinching()))
        return;
    // Fixed when the touch begins; pinch, both swipes and multiFingerEnded all switch on it, and
    // moves never update it.
    m_fingerCount = all.size();
    m_threeFingerGestureDoneDuringThisTouch = 0;
    m_fourFingerGestureDoneDuringThisTouch = 0;
    // One-finger handling needs exactly one finger in the frame, only one of them new, and no
    // multi-finger gesture still running.
    if (all.size() < 2 && began.size() < 2 && !m_isMultiTouching)
        oneFingerBegan(began.front());
    else
        multiFingerBegan(all);
}

void GestureEngine::touchesMoved(const Touches& moved, const Touches& all)
{
    // Only the finger that began the touch is followed. Once a multi-finger gesture has started
    // and one finger remains, neither branch runs.
    if (all.size() < 2 && !m_isMultiTouching) {
        for (const TouchPoint& touch : moved)
            if (touch.id == m_firstTouch)
                oneFingerMoved(touch);
        return;
    }
    if (all.size() >= 2)
        multiFingerMoved(all);
}

void GestureEngine::touchesEnded(const Touches& all)
{
    // The pan flags clear as soon as any finger lifts. The rest waits until every touch in the
    // frame has ended, so lifting one of two fingers keeps the multi-finger state.
    m_endHasBegun = true;
    m_canTouchscreenPan = false;
    m_isTouchscreenPanning = false;
    if (std::any_of(all.begin(), all.end(),
                    [](const TouchPoint& t) { return t.phase != TouchPhase::Ended; }))
        return;
    m_isMoving = false;
    m_isVerticalSwiping = false;
    m_hasHorizontallySwiped = false;
    if (m_isMultiTouching)
        multiFingerEnded();
    else
        oneFingerEnded();
}

// ---- One finger ---------------------------------------------------------------------------

void GestureEngine::oneFingerBegan(const TouchPoint& touch)
{
    const InputSettings s = settings();
    m_isTouching = true;
    m_momentum = {};
    m_lastTouchTime = now();
    m_firstTouchPosition = touch.position;
    m_firstTouch = touch.id;
    // A set flag means the previous tap's button is still down, waiting for its release. Clearing
    // it makes that pending release send nothing, so the button stays down into this second tap.
    if (m_shouldSendClickUp) {
        // The second tap of a double click: the first tap's release waits for this one.
        m_shouldSendClickUp = false;
        m_isDoubleClickSamePosition =
            distanceBetween(m_lastTouchPosition, touch.position) <= kDoubleClickRadius;
        m_shouldSendDoubleClickFull = true;
        // Lifting within 300 ms of this touch sends the second click. After that the double click
        // is dropped, and except on touch screens the held button is marked as waiting for release
        // again.
        m_timers.schedule(kDoubleClickWindow, [this] {
            m_shouldSendDoubleClickFull = false;
            if (!settings().isTouchScreen)
                m_shouldSendClickUp = true;
        });
    } else {
        // First tap: the click's target is kept in frame-buffer pixels, and the click is armed for
        // 300 ms.
        m_nextMousePosition = clientDimensionsToServerDimensions(touch.position);
        m_canTouchscreenPan = true;
        m_shouldSendClickDown = true;
        m_timers.schedule(kClickDownWindow, [this] { m_shouldSendClickDown = false; });
        // On a touch panel, a hold of 700 ms becomes a drag. switchClickToDrag acts only while
        // m_canTouchscreenPan is still set, and a move or a lift clears it.
        if (s.computerType == kInputComputerTypeTouchPanel)
            m_timers.schedule(kTouchPanelDragHold, [this] { switchClickToDrag(); });
    }
    m_lastTouchPosition = m_firstTouchPosition;
}

void GestureEngine::oneFingerMoved(const TouchPoint& touch)
{
    if (m_endHasBegun || !m_isTouching)
        return;
    const InputSettings s = settings();
    // For example, with isQuendel false and the finger 10 points right of its origin, e is -1 *
    // -(10) = 10.
    const double sign = s.isQuendel ? 1 : -1;
    const PointF position = touch.position;
    const double e = sign * -(position.x - m_firstTouchPosition.x);
    const double f = sign * -(position.y - m_firstTouchPosition.y);
    if (!m_isMoving) {
        // A move frame with no change does not start a move.
        if (e == 0 && f == 0)
            return;
        m_lastTouchPosition = position;
        // The first real move of a fresh touch turns a possible tap into a pan. Any pending
        // release goes out now, both clicks are dropped, and the origin moves here so the pan
        // starts from zero.
        if (m_canTouchscreenPan) {
            m_canTouchscreenPan = false;
            m_isTouchscreenPanning = true;
            sendClickUp(std::nullopt);
            m_shouldSendClickDown = false;
            m_shouldSendDoubleClickFull = false;
            m_firstTouchPosition = position;
        }
        m_isMoving = true;
    }

    if (s.isTouchScreen) {
        if (m_isTouchscreenPanning) {
            // With sign -1, e is the finger's delta, so the offset moves the opposite way and the
            // content follows the finger. A finger 10 points right gives an offset change of -10
            // in x.
            moveContentOffsetBy(-e, -f);
            // Moving the origin every frame turns e and f into per-frame deltas.
            m_firstTouchPosition = position;
            accumulateMomentum({e, f}, secondsSinceLastTouch());
            m_lastTouchPosition = position;
            m_lastTouchTime = now();
        } else {
            // A touch screen that is not panning (a drag, for example) puts the pointer straight
            // under the finger.
            m_view.setLastSentMouseLocation(clientDimensionsToServerDimensions(position));
            sendMouseMove();
        }
        return;
    }

    PointF pointer = m_view.lastSentMouseLocation();
    PointF input;
    // Trackpad mode moves the pointer by the smoothed per-frame delta. In screen view it is
    // divided by the zoom, so a smoothed 20 at zoom 2 moves the pointer 10 frame-buffer pixels.
    if (s.screenView) {
        const double zoom = m_view.zoomFactor();
        const double dx = smooth(static_cast<float>(position.x - m_lastTouchPosition.x), 9, 13);
        const double dy = smooth(static_cast<float>(position.y - m_lastTouchPosition.y), 9, 13);
        pointer = {pointer.x + sign * dx / zoom, pointer.y + sign * dy / zoom};
        input = {sign * dx, sign * dy};
    } else {
        const double dx = smooth(static_cast<float>(position.x - m_lastTouchPosition.x));
        const double dy = smooth(static_cast<float>(position.y - m_lastTouchPosition.y));
        pointer = {pointer.x + dx, pointer.y + dy};
        input = {dx, dy};
    }
    m_view.setLastSentMouseLocation(pointer);
    sendMouseMove();
    accumulateMomentum(input, secondsSinceLastTouch());
    m_lastTouchPosition = position;
    m_lastTouchTime = now();
    // Measured from where the finger landed, not from the previous frame. Touch screens never get
    // here; their pan start has already dropped the click.
    if (std::fabs(position.x - m_firstTouchPosition.x) > kTapSlop ||
        std::fabs(position.y - m_firstTouchPosition.y) > kTapSlop)
        m_shouldSendClickDown = false;
}

void GestureEngine::oneFingerEnded()
{
    // A one-finger lift always clears the four-finger toggle state.
    m_fourFingerState = 0;
    if (!m_isTouching)
        return;
    m_isTouching = false;
    m_isMultiTouching = false;
    // The pause between the last move and the lift goes into the momentum before the glide decides
    // whether to start.
    accumulateMomentum({}, secondsSinceLastTouch());
    m_lastTouchTime = now();
    if (settings().momentum)
        startHandlingMoveMomentum();
    else
        m_view.updateScreenViews();

    // Second tap lifted within its window: the first tap's held button is released, then a fresh
    // press and a scheduled release make the second click. On touch screens a second tap more than
    // 20 points away is aimed at its own last position.
    if (m_shouldSendDoubleClickFull) {
        m_shouldSendDoubleClickFull = false;
        releaseHeldButton();
        if (!m_isDoubleClickSamePosition)
            m_nextMousePosition = clientDimensionsToServerDimensions(m_lastTouchPosition);
        // sendClickDown presses only while this flag is set, so it is set first.
        m_shouldSendClickDown = true;
        sendClickDown();
        scheduleClickUp();
        return;
    }
    // The button held by switchClickToDrag, or by a second tap still down, is released here.
    if (m_isTouchscreenClicked) {  // the end of a drag
        releaseHeldButton();
        return;
    }
    // No click once the 300 ms window has passed or the finger has moved too far.
    if (!m_shouldSendClickDown)
        return;
    if (m_isAppSelecting)
        endAppSelection();
    sendClickDown();
    m_view.clearDisplayedText();
    scheduleClickUp();
}

// ---- Clicks -------------------------------------------------------------------------------

void GestureEngine::sendClickDown()
{
    // Presses at most once: nothing is sent while button 1 is already held. The flag is cleared in
    // every case, so the click cannot repeat.
    if (m_shouldSendClickDown && !m_isTouchscreenClicked) {
        if (settings().isTouchScreen) {
            m_view.setLastSentMouseLocation(m_nextMousePosition);
            sendMouseMove();
        }
        sendMouseButton(1, true);
        m_isTouchscreenClicked = true;
    }
    m_shouldSendClickDown = false;
}

void GestureEngine::scheduleClickUp()
{
    m_shouldSendClickUp = true;
    // Each release gets a new id, and only the latest one counts. For example, a double click
    // schedules id 2 before id 1 fires; id 1 then finds 2 stored and returns.
    const uint64_t timer = ++m_clickUpTimerCount;
    m_sendClickUpTimer = timer;
    m_timers.schedule(kClickUpDelay, [this, timer] { sendClickUp(timer); });
}

void GestureEngine::sendClickUp(std::optional<uint64_t> timer)
{
    // A call with no id (a pan starting) skips the id check.
    if (timer && timer != m_sendClickUpTimer)
        return;
    // A release goes out only if one is pending and the button is held. The pending state is
    // cleared either way.
    if (m_shouldSendClickUp && m_isTouchscreenClicked) {
        sendMouseButton(1, false);
        m_isTouchscreenClicked = false;
    }
    m_shouldSendClickUp = false;
    m_sendClickUpTimer.reset();
}

void GestureEngine::releaseHeldButton()
{
    // Releases whatever holds button 1 but leaves m_shouldSendClickUp alone. A later sendClickUp
    // then sends nothing, because the button is no longer marked as held.
    if (!m_isTouchscreenClicked)
        return;
    sendMouseButton(1, false);
    m_isTouchscreenClicked = false;
}

void GestureEngine::switchClickToDrag()
{
    if (!m_canTouchscreenPan)
        return;
    m_canTouchscreenPan = false;
    m_view.setLastSentMouseLocation(m_nextMousePosition);
    sendMouseMove();
    // If the previous tap's button is still waiting for release, it simply stays down instead of
    // being pressed a second time.
    if (m_shouldSendClickUp)
        m_shouldSendClickUp = false;  // the previous tap's button stays down
    else
        sendMouseButton(1, true);
    m_isTouchscreenClicked = true;
}

// ---- More than one finger -----------------------------------------------------------------

void GestureEngine::multiFingerBegan(const Touches& all)
{
    const InputSettings s = settings();
    // A second finger ends any one-finger click or drag that holds button 1.
    releaseHeldButton();
    const PointF first = all[0].position;
    const PointF second = all[1].position;
    m_initialDistance = distanceBetween(first, second);
    m_initialFirstTouchPosition = first;
    m_initialSecondTouchPosition = second;
    // The zoom base is taken only when no pinch is running. The pinch flag is then cleared below,
    // so pinch() sets it again only once the dead band is crossed.
    if (!m_view.isPinching()) {
        m_initialZoomFactor = m_view.zoomFactor();
        m_view.beginPinch();
    }
    if (all.size() > 2) {
        m_shouldEndAppSelection = true;
        m_view.setShouldSendNiceZoom(true);
        m_shouldSendRightClick = false;
        if (s.computerType == kInputComputerTypeTouchPanel) {
            // The cursor goes halfway between the third touch and the pair's midpoint. Touches at
            // (0,0), (100,0) and (50,100) put it at (50,50).
            m_view.setLastSentMouseLocation(clientDimensionsToServerDimensions(
                midpoint(all[2].position, midpoint(first, second))));
            m_view.updateCursor();
        }
    } else {
        // Two fingers arm a right click. On touch screens it is aimed at their midpoint.
        m_view.setShouldSendNiceZoom(false);
        m_shouldSendRightClick = true;
        if (s.isTouchScreen)
            m_nextMousePosition = clientDimensionsToServerDimensions(midpoint(first, second));
    }
    // The right click survives only if the fingers lift within 200 ms.
    m_timers.schedule(kRightClickWindow, [this] { m_shouldSendRightClick = false; });
    m_isMultiTouching = true;
    m_view.setPinching(false);
    m_isVerticalSwiping = false;
    m_hasHorizontallySwiped = false;
}

void GestureEngine::multiFingerMoved(const Touches& all)
{
    m_isMultiTouching = true;
    const PointF first = all[0].position;
    const PointF second = all[1].position;
    // Measured against m_initialDistance, which the pinch resets as it goes.
    const double distanceChange = distanceBetween(first, second) - m_initialDistance;
    // The checks run in this order: pinch, then vertical swipe, then horizontal swipe. Each one
    // that returns true uses up the frame.
    if (pinch(distanceChange, all))
        return;
    if (swipeVertically(distanceChange, first, second))
        return;
    swipeHorizontally(distanceChange, first, second);
}

bool GestureEngine::pinch(double distanceChange, const Touches& all)
{
    const bool pinching = m_view.isPinching();
    // Only two-finger touches pinch, and never during a swipe. A pinch starts when the spread
    // changes by more than 50 (200 to 260 is a change of 60) and then continues on any change.
    if (m_fingerCount != 2 || !(std::fabs(distanceChange) > kPinchDeadBand || pinching) ||
        m_isVerticalSwiping || m_hasHorizontallySwiped)
        return false;
    const InputSettings s = settings();
    const double currentDistance = m_initialDistance + distanceChange;
    m_shouldSendRightClick = false;
    m_view.setShouldSendNiceZoom(false);
    if (s.screenView) {
        // The first pinch frame rebases the distance, so the zoom does not jump by the 50-point
        // dead band. Rebased at 260, a spread of 460 gives 200/400 = 0.5 added to the starting
        // zoom, so 1.0 becomes 1.5.
        if (!pinching) {
            m_initialDistance = currentDistance;
            m_view.setPinching(true);
            if (s.computerType == kInputComputerTypeTouchPanel) {
                releaseHeldButton();
                m_view.setLastSentMouseLocation(
                    clientDimensionsToServerDimensions(midpoint(all[0].position, all[1].position)));
                m_view.updateCursor();
            }
        } else {
            m_view.doZoom(distanceChange / kPinchPointsPerZoom + m_initialZoomFactor);
        }
    } else if (!pinching) {
        m_view.setPinching(true);
        // m_count is shared with the vertical swipe, so it is reset here.
        m_count = 0;
        sendKeyAlias("StateZoomBegin");
    } else if (std::fabs(distanceChange) > kKeyPinchStep) {
        sendKeyAlias(distanceChange > 0 ? "StateZoomIn" : "StateZoomOut");
        // Rebasing after each alias means every further 20 points sends one more alias.
        m_initialDistance = currentDistance;
    }
    return true;
}

bool GestureEngine::swipeVertically(double distanceChange, PointF first, PointF second)
{
    const double dy1 = first.y - m_initialFirstTouchPosition.y;
    const double dy2 = second.y - m_initialSecondTouchPosition.y;
    const double vertical = std::fabs(dy1) + std::fabs(dy2);
    const double horizontal = std::fabs(first.x - m_initialFirstTouchPosition.x) +
                              std::fabs(second.x - m_initialSecondTouchPosition.x);
    // A vertical swipe starts when the fingers move together: spread change under 100, y moves
    // differing by under 15, sideways travel under 35% of vertical, and vertical travel over 20.
    // Both fingers down 12 gives 24, which allows under 8.4 sideways.
    if (!m_view.isPinching() && !m_hasHorizontallySwiped && std::fabs(distanceChange) < 100 &&
        std::fabs(dy1 - dy2) < 15 && horizontal < vertical * 0.35 && vertical > 20 &&
        !m_isVerticalSwiping) {
        m_count = 0;
        m_isVerticalSwiping = true;
    }
    // A frame with no net vertical motion sends nothing.
    if (!m_isVerticalSwiping || dy1 + dy2 == 0)
        return false;

    const float w = smooth(static_cast<float>(dy1 + dy2));
    m_shouldSendRightClick = false;
    if (m_view.zoomFactor() < 1.0)
        m_view.setShouldSendNiceZoom(false);
    if ((m_count > 0 && w < 0) || (m_count < 0 && w > 0))
        m_count = 0;  // a reversal starts over
    // The float sum is truncated to an int each frame.
    m_count = static_cast<int>(static_cast<float>(m_count) + w);
    switch (m_fingerCount) {
        case 2:
            // Fingers moving down the glass scroll down; a step that lands on 0 sends nothing.
            while (std::abs(m_count) >= kWheelStep) {
                // With 65: the first pass gives 35 and one step down, the second gives 5 and
                // another step, then the loop stops with 5 kept.
                m_count += m_count > 0 ? -kWheelStep : kWheelStep;
                if (m_count != 0)
                    sendScroll(m_count > 0);
            }
            break;
        case 3:
            // Three fingers: past 99 the nice zoom is cancelled. At 400 one action fires per
            // touch, gesture 1 for a positive count and 2 for a negative one.
            if (std::abs(m_count) > 99)
                m_view.setShouldSendNiceZoom(false);
            if (std::abs(m_count) >= 400) {
                if (!m_threeFingerGestureDoneDuringThisTouch) {
                    const int gesture = m_count > 0 ? 1 : 2;
                    handleThreeFingerGesture(gesture);
                    m_threeFingerGestureDoneDuringThisTouch = gesture;
                }
                m_count = 0;
            }
            break;
        case 4:
            m_shouldEndAppSelection = false;
            // Four fingers: once per touch, at 500 units, show the desktop. If the toggle left the
            // state on, a timer checks 1000 ms later in screen view, or 500 ms otherwise, whether
            // lifting should undo it.
            if (std::abs(m_count) >= 500 && !m_fourFingerGestureDoneDuringThisTouch) {
                handleFourFingerGesture(kShowDesktopGesture);
                m_fourFingerGestureDoneDuringThisTouch = kShowDesktopGesture;
                m_count = 0;
                if (m_fourFingerState != 0) {
                    m_shouldUndoFourFingerGesture = false;
                    m_timers.schedule(settings().screenView ? Millis(1000) : Millis(500),
                                      [this] { undoFourFingerState(); });
                }
            }
            break;
        default:
            break;
    }
    // Rebasing makes the next frame's deltas per-frame.
    m_initialFirstTouchPosition = first;
    m_initialSecondTouchPosition = second;
    return true;
}

void GestureEngine::swipeHorizontally(double distanceChange, PointF first, PointF second)
{
    const double dx1 = first.x - m_initialFirstTouchPosition.x;
    const double dx2 = second.x - m_initialSecondTouchPosition.x;
    const double horizontal = std::fabs(dx1) + std::fabs(dx2);
    const double vertical = std::fabs(first.y - m_initialFirstTouchPosition.y) +
                            std::fabs(second.y - m_initialSecondTouchPosition.y);
    // At most one horizontal swipe per touch, since the flag clears only when every finger lifts.
    // It needs spread change under 100, x moves differing by under 35, vertical under 35% of
    // horizontal, and horizontal over 100.
    if (m_view.isPinching() || m_isVerticalSwiping || m_hasHorizontallySwiped ||
        !(std::fabs(distanceChange) < 100 && std::fabs(dx1 - dx2) < 35 &&
          vertical < horizontal * 0.35 && horizontal > 100))
        return;
    m_shouldSendRightClick = false;
    m_view.setShouldSendNiceZoom(false);
    m_hasHorizontallySwiped = true;
    // The direction comes from the first finger alone.
    const bool right = dx1 > 0;
    switch (m_fingerCount) {
        case 2:
            sendKeyAlias(right ? "Right" : "Left");
            break;
        case 3:
            // Application switching: the switch modifier stays locked until the switching ends.
            m_shouldEndAppSelection = false;
            if (!m_isAppSelecting) {
                m_isAppSelecting = true;
                // If the modifier was already on, it is only locked and the buttons are refreshed;
                // otherwise it is locked and a press is sent. Later three-finger swipes in new
                // touches find selection running and send just another Tab.
                const bool wasOn =
                    m_modifiers.getModifierForIndex(kModifierAppSwitch) != ModifierOff;
                m_modifiers.setModifierForIndex(kModifierAppSwitch, ModifierLocked);
                if (wasOn)
                    m_modifiers.updateButtonStates();
                else
                    m_modifiers.sendModifierKey(kModifierAppSwitch, true);
            }
            sendTab(right);
            break;
        case 4:
            // Four fingers send a single switch-modifier and Tab press, but not while application
            // switching is running.
            if (!m_isAppSelecting) {
                m_modifiers.sendModifierKey(kModifierAppSwitch, true);
                sendTab(right);
                m_modifiers.sendModifierKey(kModifierAppSwitch, false);
            }
            break;
        default:
            break;
    }
}

void GestureEngine::sendTab(bool forward)
{
    if (forward) {
        sendKeyAlias("Tab");
        return;
    }
    // Going back holds Shift around the Tab alias.
    m_keyboard.sendKey("Shift", KeyPressDown);
    sendKeyAlias("Tab");
    m_keyboard.sendKey("Shift", KeyPressUp);
}

void GestureEngine::multiFingerEnded()
{
    switch (m_fingerCount) {
        case 2:
            // The right click is still armed only if the fingers lifted within 200 ms and no pinch
            // or swipe cleared it.
            if (m_shouldSendRightClick) {
                m_shouldSendRightClick = false;
                sendMouseButton(3, true);
                sendMouseButton(3, false);
            }
            break;
        case 3:
            // A pending nice zoom takes priority. Otherwise selection ends only if a
            // three-or-more-finger start asked for it and no three-finger swipe in this touch
            // cancelled that.
            if (m_view.shouldSendNiceZoom())
                m_view.doNiceZoom();
            else if (m_isAppSelecting && m_shouldEndAppSelection)
                endAppSelection();
            break;
        case 4:
            // The timer armed the undo while four fingers rested, so showing the desktop again
            // toggles the state back.
            if (m_shouldUndoFourFingerGesture && (m_fourFingerState == 2 || m_fourFingerState == 1))
                handleFourFingerGesture(kShowDesktopGesture);
            break;
        default:
            break;
    }
    m_shouldUndoFourFingerGesture = false;
    if (m_view.isPinching()) {
        if (settings().screenView)
            m_view.doZoomFinal();
        else
            sendKeyAlias("StateZoomEnd");
        m_view.setPinching(false);
    }
    m_isMultiTouching = false;
    m_isTouching = false;
}

void GestureEngine::endAppSelection()
{
    m_isAppSelecting = false;
    // Each of the two modifiers that is not off gets toggled.
    if (m_modifiers.getModifierForIndex(kModifierAppSwitch) != ModifierOff)
        m_modifiers.toggleModifier(kModifierAppSwitch);
    if (m_modifiers.getModifierForIndex(kModifierFourth) != ModifierOff)
        m_modifiers.toggleModifier(kModifierFourth);
}

void GestureEngine::handleThreeFingerGesture(int gesture)
{
    if (gesture == 1) {  // fingers down
        if (m_view.isKeyboardVisible())
            m_view.setKeyboardHidden(true);
        else
            m_view.setStatusBarHidden(false);
    } else {  // fingers up
        if (m_view.isStatusBarHidden())
            m_view.setKeyboardHidden(false);
        else
            m_view.setStatusBarHidden(true);
    }
}

void GestureEngine::handleFourFingerGesture(int gesture)
{
    if (gesture == kShowDesktopGesture)
        sendKeyAlias("ShowDesktop");
    // Same gesture twice returns to 0: 0 becomes 2, then 2 becomes 0.
    m_fourFingerState = m_fourFingerState == gesture ? 0 : gesture;
}

void GestureEngine::undoFourFingerState()
{
    // With the fingers still resting, lifting them shows the desktop's windows again.
    if (m_fingersDown == 4 && m_isVerticalSwiping && m_fourFingerState != 0)
        m_shouldUndoFourFingerGesture = true;
}

// ---- Momentum -----------------------------------------------------------------------------

void GestureEngine::accumulateMomentum(PointF movement, double seconds)
{
    // The motion model's result replaces the stored momentum.
    m_momentum = pellam::accumulateMomentum(m_momentum, movement, seconds);
}

void GestureEngine::startHandlingMoveMomentum()
{
    const double sum = std::fabs(m_momentum.x) + std::fabs(m_momentum.y);
    // A glide needs |x|+|y| over 9: (8,3) sums to 11 and glides, while (5,3) sums to 8 and is
    // dropped. The sum becomes the first redraw limit.
    if (sum > 9) {
        m_lastMomentumLimit = sum;
        if (m_momentumTimer)  // one glide at a time
            m_timers.cancel(*m_momentumTimer);
        m_momentumTimer = m_timers.schedule(kMomentumStep, [this] { handleMoveMomentum(); });
        return;
    }
    m_momentum = {};
    m_view.updateScreenViews();
}

void GestureEngine::handleMoveMomentum()
{
    // This step has fired, so stopMomentum has nothing left to cancel.
    m_momentumTimer.reset();
    const InputSettings s = settings();
    const double scale = s.screenView ? m_view.zoomFactor() : 1.0;
    // The glide stops for a finger down, a held button, a pan, quitting, or motion too small. At
    // zoom 2, momentum (1.8,0.4) scales to 0.9 and 0.2 and stops.
    if (m_fingersDown > 0 || m_isTouchscreenClicked || m_isTouchscreenPanning ||
        m_view.isQuitting() ||
        !(std::fabs(m_momentum.x) / scale > 1 || std::fabs(m_momentum.y) / scale > 1)) {
        m_view.updateScreenViews();
        return;
    }
    // The sum is taken before this step's update.
    const double sum = std::fabs(m_momentum.x) + std::fabs(m_momentum.y);
    accumulateMomentum({}, kMomentumStepSeconds);
    // Touch screens glide the content; the trackpad glides the pointer in frame-buffer pixels.
    if (s.isTouchScreen) {
        moveContentOffsetBy(-m_momentum.x, -m_momentum.y);
    } else {
        const PointF pointer = m_view.lastSentMouseLocation();
        m_view.setLastSentMouseLocation(
            {pointer.x + m_momentum.x / scale, pointer.y + m_momentum.y / scale});
        sendMouseMove();
    }
    // Views redraw only when the sum has halved since the last redraw and is still above 5, or
    // above 2 on touch screens. From a limit of 20, a sum of 9 redraws and sets the limit to 9.
    if (sum < m_lastMomentumLimit / 2 && (sum > 5 || (s.isTouchScreen && sum > 2))) {
        m_lastMomentumLimit = sum;
        m_view.updateScreenViews();
    }
    // Each step schedules the next, 10 ms later, until a stop condition is met.
    m_momentumTimer = m_timers.schedule(kMomentumStep, [this] { handleMoveMomentum(); });
}

void GestureEngine::stopMomentum()
{
    if (m_momentumTimer)
        m_timers.cancel(*m_momentumTimer);
    m_momentumTimer.reset();
    m_momentum = {};
}

// ---- Pointer output -----------------------------------------------------------------------

void GestureEngine::sendMouseButton(int button, bool isButtonDown)
{
    // Touch-screen mode sends the pointer directly; trackpad mode clamps it relative to the screen
    // and moves the view after it.
    sendPointer(button, isButtonDown,
                settings().isTouchScreen ? Pointing::Direct : Pointing::Relative,
                OneShotModifiers::ReleaseUnlessPressing);
}

void GestureEngine::pointDirectlyAt(PointF point, int button, bool isButtonDown)
{
    m_view.setLastSentMouseLocation(viewToFrameBuffer(point));
    // A mouse that only hovers ends no stroke: a one-shot modifier waits for its click.
    const bool hovering = button == 0 && m_lastMask == 0;
    sendPointer(button, isButtonDown, Pointing::Direct,
                hovering ? OneShotModifiers::Keep : OneShotModifiers::ReleaseUnlessPressing);
}

void GestureEngine::sendPointer(int button, bool isButtonDown, Pointing pointing,
                                OneShotModifiers oneShot)
{
    const InputSettings s = settings();
    const SizeF screen = m_view.frameBufferSize();
    PointF pointer = m_view.lastSentMouseLocation();
    if (pointing == Pointing::Relative) {
        // With controls off the pointer only steers the view: it stays half a view inside.
        PointF margin;
        if (!s.controlsEnabled) {
            const double zoom = m_view.zoomFactor();
            const SizeF bounds = m_view.boundsSize();
            // With a bounds width of 800 at zoom 2 the margin is 198, so on a 1024-wide screen x
            // stays within 198 to 825.
            margin = {bounds.width * 0.5 / zoom - 2, bounds.height * 0.5 / zoom - 2};
        }
        const auto keepInside = [](double v, double m, double size) {
            // The lower bound is applied first, so when the margin passes half the screen the
            // upper bound wins.
            v = std::max(v, m);
            return v > size - 1 - m ? size - 1 - m : v;
        };
        pointer = {keepInside(pointer.x, margin.x, screen.width),
                   keepInside(pointer.y, margin.y, screen.height)};
    } else {
        // The max with 0 keeps the range valid for a zero-sized screen.
        pointer = {std::clamp(pointer.x, 0.0, std::max(0.0, screen.width - 1)),
                   std::clamp(pointer.y, 0.0, std::max(0.0, screen.height - 1))};
    }
    // The clamped position is stored back, so later relative moves start from a point on the
    // screen.
    m_view.setLastSentMouseLocation(pointer);
    m_view.updateCursor();
    if (pointing == Pointing::Relative)
        m_view.updateContentPosition();

    if (s.computerType == kInputComputerTypeTouchPanel && button > 0 && !isButtonDown)
        m_view.scaleCursor();
    if (button > 0)
        m_lastMask = isButtonDown ? static_cast<uint8_t>(1u << (button - 1)) : 0;
    // With controls off the position is still tracked and an update is still requested, but no
    // event is sent.
    if (s.controlsEnabled)
        m_cc.sendPointerInput(makePointerEvent(m_lastMask, toPixel(pointer.x, screen.width),
                                               toPixel(pointer.y, screen.height)));
    m_cc.requestDelayedUpdate();
    // Cleared after moves and releases but not presses, so a one-shot modifier still applies
    // through the click's press.
    if (oneShot == OneShotModifiers::ReleaseUnlessPressing && (button == 0 || !isButtonDown))
        m_modifiers.clearNonStickyModifiers();
}

void GestureEngine::sendScroll(bool down)
{
    const int button = down ? 5 : 4;
    // For RDP one extra press goes first, so two wheel steps reach the remote computer.
    sendMouseButton(button, true);
    sendMouseButton(button, true);
    sendMouseButton(button, false);
}

PointF GestureEngine::clientDimensionsToServerDimensions(PointF point) const
{
    const PointF offset = m_view.contentOffset();
    const SizeF bounds = m_view.boundsSize();
    // Touches near the bottom edge reach the last rows, which a finger cannot quite touch.
    if (point.y > offset.y + bounds.height - kBottomSnapZone)
        point.y = offset.y + bounds.height;
    return viewToFrameBuffer(point);
}

PointF GestureEngine::viewToFrameBuffer(PointF point) const
{
    const PointF offset = m_view.contentOffset();
    const PointF frame = m_view.frameOrigin();
    const double zoom = m_view.zoomFactor();
    // With point x 300, frame x 0, offset 100 and zoom 2, the result is (300 + 100) / 2 = 200.
    return {(point.x - frame.x + offset.x) / zoom, (point.y - frame.y + offset.y) / zoom};
}

void GestureEngine::moveContentOffsetBy(double dx, double dy)
{
    const PointF offset = m_view.contentOffset();
    m_view.setCorrectedContentOffset({offset.x + dx, offset.y + dy});
}

}  // namespace pellam
