// The remote screen: a zoomable, pannable view over the session's frame buffer. Nine tiles around
// the middle of the visible area show it at the current zoom, each from its part of a picture kept
// at the device's pixels in the window's pixel format (ScreenPicture), so that a paint copies;
// rectangles changed on the connect thread are queued, and on the main thread in batches 0.1 s
// apart the picture is made again where they changed and redrawn there. A zoom is previewed as a
// scale about the cursor and laid out again when it ends.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/session/SessionScreens.h"
#include "platform/system/RunLoop.h"
#include "screen/picture/ContentLayout.h"
#include "screen/picture/ScreenPicture.h"
#include "screen/picture/TileGrid.h"
#include "screen/picture/UpdateQueue.h"
#include "screen/picture/ZoomModel.h"

class QVariantAnimation;

namespace pellam {

class FrameBuffer;
class GestureEngine;
class InputSink;
class KeyboardHandler;
class ModifierKeys;
class ScreenGestureView;
class ScrollViewInput;
class SessionControls;
class TouchInputAdapter;

class ScrollView : public QWidget {
    Q_OBJECT

public:
    ScrollView(const FrameBuffer& frameBuffer, const SessionFacts& facts, QWidget* parent);
    ~ScrollView() override;

    // Any thread: one changed frame-buffer rectangle; drawn at most 0.1 s later.
    void updateScreenViewsWithRect(const UpdateRect& rect);
    int pendingUpdates() const { return m_queue.count(); }
    // The drain the 0.1 s timer runs: merges the queue and marks the tiles it touches for redraw.
    void consumeUpdateArray();

    // First zoom (the fit for the computer type), cursor in the middle, first layout.
    void viewWillAppear();
    void handleUpdatedServerInfo(const SessionFacts& facts);
    void setQuitting(bool quitting) { m_quitting = quitting; }
    bool quitting() const { return m_quitting; }

    // Opacity of the whole screen, for the fade-in; the checkerboard shows only at 1.
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

    // Zoom, used by the touch side and the session view.
    double zoomFactor() const { return m_zoom.zoom(); }
    double contentZoom() const { return m_contentZoom; }
    const ZoomModel& zoomModel() const { return m_zoom; }
    const ContentLayout& contentLayout() const { return m_layout; }
    const TileGrid& tileGrid() const { return m_tiles; }
    bool isZooming() const { return m_isZooming; }
    bool isPinching() const { return m_isPinching; }
    void setPinching(bool pinching) { m_isPinching = pinching; }
    void beginPinch() { m_zoom.beginPinch(); }
    void doZoom(double wanted);
    void doZoomFinal();
    void doNiceZoom();
    void saveZoomState() { m_zoom.saveState(); }
    void restoreZoomState();
    void updateContentPosition();
    void updateScreenViews();
    // A turn of the session between portrait and landscape, in this order around the resize:
    // the zoom state is saved, the view re-centres on the cursor at the new size, and a short
    // zoom to the fit the state asks for ends in a final layout.
    void willRotateToInterfaceOrientation(int orientation, double duration);
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration);
    void finishedRotating();
    bool isRotating() const { return m_isRotating; }
    void setCorrectedContentOffset(QPointF wanted, bool animated,
                                   ContentLayout::Margins margins = ContentLayout::Margins::Normal);
    // The three-finger tap asks for a centring after the next final zoom.
    void setShouldSendNiceZoom(bool on) { m_shouldSendNiceZoom = on; }
    bool shouldSendNiceZoom() const { return m_shouldSendNiceZoom; }
    // The top-left of the visible area, content coordinates.
    PointF contentOffset() const { return m_layout.offset(); }
    SizeF frameBufferSize() const;

    // The remote pointer, frame-buffer pixels; the local cursor follows it.
    QPointF lastSentMouseLocation() const { return m_lastSentMouseLocation; }
    void setLastSentMouseLocation(QPointF location);
    void updateCursor();
    void scaleCursor();
    void hideCursor();
    bool isCursorVisible() const { return m_cursorAlpha > 0; }

    // The bottom strip covered by the on-screen keyboard and its text toolbar.
    double keyboardHeight() const { return m_viewport.keyboardHeight; }
    void setKeyboardHeight(double height);

    void setInputHandler(ScrollViewInput* handler) { m_input = handler; }
    // Touches, mouse and keys become the session's input through a gesture engine of this view.
    // Everything given must outlive the view.
    void attachInput(InputSink& cc, KeyboardHandler& keyboard, ModifierKeys& modifiers,
                     SessionControls& session);
    GestureEngine* gestureEngine() const { return m_engine.get(); }

    // Where a frame-buffer point shows in the view, and the other way.
    QPointF toView(QPointF frameBufferPoint) const;
    QPointF toFrameBuffer(QPointF viewPoint) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void scheduleUpdate();
    void applyViewport();
    void redrawAll();
    QRectF tileRectInView(const Tile& tile) const;
    QPointF offset() const;
    void drawCheckerboard(QPainter& painter, const QRectF& content) const;
    void drawTiles(QPainter& painter, const QRegion& dirty);
    void drawCursor(QPainter& painter) const;
    void animateZoomTo(double from, double to);
    void animateOffset(QPointF from, QPointF to, int milliseconds);
    QTransform previewTransform() const;

    const FrameBuffer& m_frameBuffer;
    ScreenPicture m_picture;            // the shown pixels, kept
    std::vector<UpdateRect> m_drained;  // the rectangles of one drain
    QPixmap m_checkerboard;             // one 12 x 12 cell of the background pattern
    SessionFacts m_facts;
    ScrollViewInput* m_input = nullptr;

    UpdateQueue m_queue;
    platform::ArmableTimer m_drainTimer;  // armed by the connect thread as well
    std::atomic<bool> m_quitting{false};

    Viewport m_viewport;
    ZoomModel m_zoom;
    ContentLayout m_layout;
    TileGrid m_tiles;
    double m_contentZoom = 0;  // the zoom the content and tiles are laid out for; 0 before
    bool m_isZooming = false;
    bool m_isPinching = false;
    bool m_isNiceZooming = false;
    bool m_isRotating = false;
    bool m_shouldSendNiceZoom = false;
    double m_previewZoom = 1.0;  // the zoom the preview shows; eases to the model's zoom
    // Each deletes itself when it stops; a view being destroyed takes any still running.
    QPointer<QVariantAnimation> m_zoomAnimation;
    QPointer<QVariantAnimation> m_offsetAnimation;
    QPointer<QVariantAnimation> m_rotationAnimation;

    QPointF m_lastSentMouseLocation;
    QPointF m_cursorLocation;     // content coordinates
    QPointF m_cursorInSuperview;  // view coordinates, kept while zooming
    QPixmap m_cursorImage;
    double m_cursorAlpha = 0;
    double m_cursorScale = 1.0;
    double m_opacity = 1.0;

    std::unique_ptr<ScreenGestureView> m_gestureView;
    std::unique_ptr<GestureEngine> m_engine;
    std::unique_ptr<TouchInputAdapter> m_touchInput;

    // Desktop fallback input: Ctrl+wheel zoom steps end in a final layout after a pause.
    QTimer m_wheelZoomEnd;
    double m_wheelZoomTravel = 0;
    QPointF m_dragStart;
    QPointF m_dragStartOffset;
    Qt::MouseButton m_dragButton = Qt::NoButton;  // the button whose drag pans
};

}  // namespace pellam
