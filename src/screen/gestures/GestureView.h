// What the gesture engine asks of the screen view it works in: the geometry that turns touches into
// frame-buffer points, the pointer and cursor, panning and zooming, and the few session-view
// operations that gestures trigger (keyboard, status bar). Points are in the coordinates of the
// session view (the screen view's parent) unless a method says otherwise.
#pragma once

#include "screen/picture/ScreenGeometry.h"

namespace pellam {

class GestureView {
public:
    virtual ~GestureView() = default;

    // Geometry.
    virtual double zoomFactor() const = 0;
    virtual SizeF frameBufferSize() const = 0;  // pixels
    virtual SizeF boundsSize() const = 0;       // the screen view's own size
    virtual PointF contentOffset() const = 0;   // the bounds origin, content coordinates
    virtual PointF frameOrigin() const = 0;     // the screen view's place in its parent
    virtual bool isQuitting() const = 0;

    // The remote pointer in frame-buffer pixels; the view draws its cursor from it.
    virtual PointF lastSentMouseLocation() const = 0;
    virtual void setLastSentMouseLocation(PointF location) = 0;
    virtual void updateCursor() = 0;
    virtual void scaleCursor() = 0;  // the touch panel's tap feedback
    virtual void hideCursor() = 0;   // the touch panel hides its cursor when a finger lands

    // Panning and tiles.
    virtual void updateContentPosition() = 0;  // centre the visible area on the cursor
    virtual void updateScreenViews() = 0;      // place the tiles for the current offset
    // Moves the content, kept within the normal margins, without animation.
    virtual void setCorrectedContentOffset(PointF offset) = 0;

    // Zoom. beginPinch: a pinch may start at the current zoom (dead-zone memory, previous factor).
    virtual void beginPinch() = 0;
    virtual bool isPinching() const = 0;
    virtual void setPinching(bool pinching) = 0;
    virtual void doZoom(double factor) = 0;  // preview
    virtual void doZoomFinal() = 0;          // layout for the final factor
    virtual void doNiceZoom() = 0;           // the three-finger tap's animated zoom
    virtual bool shouldSendNiceZoom() const = 0;
    virtual void setShouldSendNiceZoom(bool on) = 0;

    // The session view and the keyboard handler's typing side.
    virtual bool isKeyboardVisible() const = 0;
    virtual void setKeyboardHidden(bool hidden) = 0;
    virtual void clearDisplayedText() = 0;
    virtual bool isStatusBarHidden() const = 0;
    virtual void setStatusBarHidden(bool hidden) = 0;  // the toolbar goes with the status bar
};

}  // namespace pellam
