// The gesture engine's view of the session screen: the screen view's geometry, pointer, panning
// and zoom, and the session view's keyboard and full-screen toggle.
#pragma once

#include "screen/gestures/GestureView.h"

namespace pellam {

// Forward declarations are enough here, because the class stores only references to these.
class ScrollView;
class SessionControls;

// The GestureView that ScrollView builds for its gesture engine; each override forwards to the
// scroll view or to the session controls.
class ScreenGestureView : public GestureView {
public:
    ScreenGestureView(ScrollView& scrollView, SessionControls& session);

    double zoomFactor() const override;
    SizeF frameBufferSize() const override;
    SizeF boundsSize() const override;
    PointF contentOffset() const override;
    PointF frameOrigin() const override;
    bool isQuitting() const override;

    PointF lastSentMouseLocation() const override;
    void setLastSentMouseLocation(PointF location) override;
    void updateCursor() override;
    void scaleCursor() override;
    void hideCursor() override;

    void updateContentPosition() override;
    void updateScreenViews() override;
    void setCorrectedContentOffset(PointF offset) override;

    void beginPinch() override;
    bool isPinching() const override;
    void setPinching(bool pinching) override;
    void doZoom(double factor) override;
    void doZoomFinal() override;
    void doNiceZoom() override;
    bool shouldSendNiceZoom() const override;
    void setShouldSendNiceZoom(bool on) override;

    bool isKeyboardVisible() const override;
    void setKeyboardHidden(bool hidden) override;
    void clearDisplayedText() override;
    bool isStatusBarHidden() const override;
    void setStatusBarHidden(bool hidden) override;

private:
    // The scroll view owns this object through attachInput, so m_scroll lives at least as long as
    // it does. The session must outlive the scroll view, as attachInput requires.
    ScrollView& m_scroll;
    SessionControls& m_session;
};

}  // namespace pellam
