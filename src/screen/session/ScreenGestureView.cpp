/*
 * Adapts the scroll view and the session controls to the GestureView interface that the gesture
 * engine drives. Every method forwards to exactly one of the two and converts between the engine's
 * PointF and SizeF and Qt's QPointF and the widget's int geometry. Geometry, pointer, panning and
 * zoom go to the scroll view. Keyboard, displayed text and status bar go to the session controls.
 * It holds only references, and ScrollView::attachInput builds it from the scroll view itself and
 * the session it is given.
 */
#include "screen/session/ScreenGestureView.h"

#include "screen/gestures/SessionControls.h"
#include "screen/session/ScrollView.h"

namespace pellam {

ScreenGestureView::ScreenGestureView(ScrollView& scrollView, SessionControls& session)
    : m_scroll(scrollView), m_session(session) {}

double ScreenGestureView::zoomFactor() const {
    return m_scroll.zoomFactor();
}
SizeF ScreenGestureView::frameBufferSize() const {
    return m_scroll.frameBufferSize();
}
SizeF ScreenGestureView::boundsSize() const {
    // Both sizes are the widget's own int width and height widened to double, in points.
    return {static_cast<double>(m_scroll.width()), static_cast<double>(m_scroll.height())};
}
PointF ScreenGestureView::contentOffset() const {
    return m_scroll.contentOffset();
}
PointF ScreenGestureView::frameOrigin() const {
    // x() and y() give the widget's position inside its parent widget, not on the screen.
    return {static_cast<double>(m_scroll.x()), static_cast<double>(m_scroll.y())};
}
bool ScreenGestureView::isQuitting() const {
    return m_scroll.quitting();
}

PointF ScreenGestureView::lastSentMouseLocation() const {
    const QPointF p = m_scroll.lastSentMouseLocation();
    return {p.x(), p.y()};
}
void ScreenGestureView::setLastSentMouseLocation(PointF location) {
    // The scroll view clamps the location into the frame buffer and moves the local cursor to it.
    m_scroll.setLastSentMouseLocation(QPointF(location.x, location.y));
}
void ScreenGestureView::updateCursor() {
    m_scroll.updateCursor();
}
void ScreenGestureView::scaleCursor() {
    m_scroll.scaleCursor();
}
void ScreenGestureView::hideCursor() {
    m_scroll.hideCursor();
}

void ScreenGestureView::updateContentPosition() {
    m_scroll.updateContentPosition();
}
void ScreenGestureView::updateScreenViews() {
    m_scroll.updateScreenViews();
}
void ScreenGestureView::setCorrectedContentOffset(PointF offset) {
    // false sets the corrected offset at once, with no bounce, and with the scroll view's default
    // Normal margins.
    m_scroll.setCorrectedContentOffset(QPointF(offset.x, offset.y), false);
}

void ScreenGestureView::beginPinch() {
    m_scroll.beginPinch();
}
bool ScreenGestureView::isPinching() const {
    return m_scroll.isPinching();
}
void ScreenGestureView::setPinching(bool pinching) {
    m_scroll.setPinching(pinching);
}
void ScreenGestureView::doZoom(double factor) {
    // factor is the wanted zoom itself, not a multiplier; the scroll view hands it to
    // ZoomModel::zoomTo as the target of a preview step.
    m_scroll.doZoom(factor);
}
void ScreenGestureView::doZoomFinal() {
    m_scroll.doZoomFinal();
}
void ScreenGestureView::doNiceZoom() {
    m_scroll.doNiceZoom();
}
bool ScreenGestureView::shouldSendNiceZoom() const {
    return m_scroll.shouldSendNiceZoom();
}
void ScreenGestureView::setShouldSendNiceZoom(bool on) {
    m_scroll.setShouldSendNiceZoom(on);
}

bool ScreenGestureView::isKeyboardVisible() const {
    // The keyboard and status-bar state live in the session controls, not in the scroll view.
    return m_session.isKeyboardVisible();
}
void ScreenGestureView::setKeyboardHidden(bool hidden) {
    m_session.setKeyboardHidden(hidden);
}
void ScreenGestureView::clearDisplayedText() {
    m_session.clearDisplayedText();
}
bool ScreenGestureView::isStatusBarHidden() const {
    return m_session.isStatusBarHidden();
}
void ScreenGestureView::setStatusBarHidden(bool hidden) {
    m_session.setStatusBarHidden(hidden);
}

}  // namespace pellam
