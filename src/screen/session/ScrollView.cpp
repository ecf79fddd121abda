/*
 * Draws the remote frame buffer as a zoomable, pannable view and passes local input into the
 * session. Any thread may queue changed rectangles. A timer drains them on the main thread, brings
 * the kept ScreenPicture up to date and invalidates only the touched part of each tile. A zoom
 * runs in two phases: doZoom only previews it, scaling the laid-out picture about the cursor
 * through m_previewZoom, and doZoomFinal lays out the content, cursor and tiles at the model's
 * zoom. Zoom, offset, rotation and cursor changes run as self-deleting QVariantAnimations. Input
 * goes first to the attached handler, with Ctrl+wheel zoom, wheel panning and drag panning as a
 * fallback.
 */
#include "screen/session/ScrollView.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "core/bytes/FrameBuffer.h"
#include "screen/controls/ScreenImages.h"
#include "screen/gestures/GestureEngine.h"
#include "screen/gestures/ScrollViewInput.h"
#include "screen/gestures/TouchInputAdapter.h"
#include "screen/session/ScreenGestureView.h"

namespace pellam {

namespace {

// The drain runs this long after it is armed, so rectangles queued in the meantime are merged into
// one pass and one repaint.
constexpr platform::Millis kDrainDelay{100};
constexpr int kSnapAnimationMs = 200;
constexpr int kBounceAnimationMs = 500;
constexpr int kNiceZoomAnimationMs = 250;
constexpr int kFinishRotationMs = 200;
constexpr int kKeyboardAnimationMs = 300;
constexpr int kWheelZoomPauseMs = 250;
constexpr double kWheelZoomPerNotch = 0.1;  // one notch (120 units) moves the zoom by this much
constexpr double kWheelPanPerNotch = 40;    // points
constexpr int kCursorSize = 48;             // points; the arrow's tip is the image's centre
// The computer type that starts at the fit-all zoom, has its own cursor image and never shows the
// cursor.
constexpr int kTouchPanelType = 3;

// A 12 x 12 cell: white in the top-left and bottom-right quarters, light grey in the other two.
// Tiled as a brush, it makes the pattern shown where no tile is drawn.
QPixmap checkerboardCell() {
    QPixmap cell(12, 12);
    QPainter painter(&cell);
    painter.fillRect(0, 0, 6, 6, Qt::white);
    painter.fillRect(6, 6, 6, 6, Qt::white);
    const QColor grey = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
    painter.fillRect(0, 6, 6, 6, grey);
    painter.fillRect(6, 0, 6, 6, grey);
    return cell;
}

// Type 0 and kTouchPanelType each have their own image; every other type gets the default.
const char* cursorNameFor(int computerType) {
    switch (computerType) {
        case 0:
            return "cursormac";
        case kTouchPanelType:
            return "cursorvortex";
        default:
            return "cursorwin";
    }
}

// Only these event types are offered to the input handler in event(); all others go straight to
// QWidget.
bool isInputEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            return false;
    }
}

}  // namespace

ScrollView::ScrollView(const FrameBuffer& frameBuffer, const SessionFacts& facts, QWidget* parent)
    : QWidget(parent),
      m_frameBuffer(frameBuffer),
      m_picture(frameBuffer),
      m_checkerboard(checkerboardCell()),
      m_facts(facts),
      m_drainTimer([this] { consumeUpdateArray(); }) {
    // This is allowed because paintEvent covers every pixel of its region with black, the
    // checkerboard or tiles, so Qt may skip erasing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::StrongFocus);
    // With this reserve, a drain of up to kCapacity rectangles appends to m_drained without
    // reallocating.
    m_drained.reserve(UpdateQueue::kCapacity);
    // Each Ctrl+wheel step restarts this single-shot timer, so doZoomFinal runs only after 250 ms
    // without a step.
    m_wheelZoomEnd.setSingleShot(true);
    m_wheelZoomEnd.setInterval(kWheelZoomPauseMs);
    connect(&m_wheelZoomEnd, &QTimer::timeout, this, &ScrollView::doZoomFinal);
    m_zoom.setFrameBufferSize(
        {static_cast<double>(frameBuffer.width()), static_cast<double>(frameBuffer.height())});
    applyViewport();
}

ScrollView::~ScrollView() = default;

// The old objects are torn down before new ones are built. m_input is cleared first so no event
// reaches an adapter being destroyed, then the adapter goes, then the engine it refers to.
void ScrollView::attachInput(InputSink& cc, KeyboardHandler& keyboard, ModifierKeys& modifiers,
                             SessionControls& session) {
    m_input = nullptr;
    m_touchInput.reset();
    m_engine.reset();
    // The old gesture view is replaced only after the engine that held a reference to it is gone.
    // Each new object takes a reference to the one built before it.
    m_gestureView = std::make_unique<ScreenGestureView>(*this, session);
    m_engine = std::make_unique<GestureEngine>(cc, keyboard, modifiers, *m_gestureView);
    m_touchInput = std::make_unique<TouchInputAdapter>(this, *m_engine, keyboard, session);
    m_input = m_touchInput.get();
}

SizeF ScrollView::frameBufferSize() const {
    return {static_cast<double>(m_frameBuffer.width()),
            static_cast<double>(m_frameBuffer.height())};
}

// Runs on the calling thread and touches only m_queue and m_drainTimer.
void ScrollView::updateScreenViewsWithRect(const UpdateRect& rect) {
    // The connect thread arms the drain itself: the main thread wakes once, for the drain.
    if (m_queue.enqueue(rect))
        scheduleUpdate();
}

void ScrollView::scheduleUpdate() {
    m_drainTimer.arm(kDrainDelay);
}

// Each dirty box is kept in its tile's own coordinates and moved into the view at the end.
// Example: rectangles touching tile 2 at (10,10,20,20) and (100,50,10,10) merge into dirty[2] =
// (10,10,100,50). The dirty array is indexed like the tiles, so there are never more tiles than
// kPoolSize.
void ScrollView::consumeUpdateArray() {
    // Each tile collects the bounding box of its changed parts and is redrawn there once: a few
    // plain rectangles paint far faster than a region of hundreds.
    std::array<QRectF, TileGrid::kPoolSize> dirty{};
    // This is the laid-out zoom, not the preview zoom, because the tiles' frames are laid out for
    // it.
    const double zoom = m_contentZoom;
    const auto& tiles = m_tiles.tiles();
    m_drained.clear();
    const auto outcome =
        m_queue.drain(m_quitting, m_isZooming || m_isPinching, [&](const UpdateRect& rect) {
            m_drained.push_back(rect);
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                const auto part = m_tiles.dirtyPartOf(tiles[i], rect, zoom);
                if (part)
                    dirty[i] |= QRectF(part->x, part->y, part->width, part->height);
            }
        });
    // On Held, nothing is invalidated now; the drain is re-armed and tried again 0.1 s later.
    if (outcome == UpdateQueue::DrainOutcome::Held) {
        scheduleUpdate();
        return;
    }
    // The kept picture follows the changed pixels here, outside the queue's lock, so that the
    // paint that follows only copies.
    if (m_picture.hasLayout() && !m_drained.empty()) {
        m_picture.follow(tiles, m_tiles.tileSize());
        const double ratio = m_picture.layout().ratio;
        // The view's area in the picture's device pixels. Example: offset (100,40) and size 800 x
        // 600 at ratio 2 give (200,80) sized 1600 x 1200.
        const QRect visible((offset() * ratio).toPoint(), (QSizeF(size()) * ratio).toSize());
        m_picture.changed(m_drained, visible);
    }
    // Tiles left untouched stay empty and are skipped. toAlignedRect rounds each box outward to
    // whole pixels after it is shifted into view coordinates.
    for (std::size_t i = 0; i < tiles.size(); ++i)
        if (!dirty[i].isEmpty())
            update(dirty[i].translated(tileRectInView(tiles[i]).topLeft()).toAlignedRect());
}

void ScrollView::viewWillAppear() {
    // kTouchPanelType starts at the model's fitAll zoom; every other type starts at fitBest.
    m_zoom.setZoom(m_facts.computerType == kTouchPanelType ? m_zoom.fitAll() : m_zoom.fitBest());
    m_cursorImage = imageNamed(QString::fromLatin1(cursorNameFor(m_facts.computerType)),
                               QSize(kCursorSize, kCursorSize), devicePixelRatioF());
    handleUpdatedServerInfo(m_facts);
    // The remote pointer starts at the frame buffer's centre, using integer division: 1025 x 769
    // gives (512,384).
    m_lastSentMouseLocation = QPointF(m_frameBuffer.width() / 2, m_frameBuffer.height() / 2);
    // paintEvent draws only black until a doZoomFinal that finds the model needing layout sets
    // m_contentZoom.
    doZoomFinal();
}

void ScrollView::handleUpdatedServerInfo(const SessionFacts& facts) {
    m_facts = facts;
    // The cursor shows only if all three conditions hold; otherwise its alpha is 0 and it is
    // hidden.
    m_cursorAlpha =
        (facts.computerType != kTouchPanelType && facts.controlsEnabled && facts.screenView) ? 1.0
                                                                                             : 0.0;
    update();
}

void ScrollView::setOpacity(double opacity) {
    m_opacity = opacity;
    update();
}

// The widget's size becomes the viewport from which zoom fits, layout limits and tile size are all
// derived. The keyboardHeight in m_viewport is left as it was.
void ScrollView::applyViewport() {
    m_viewport.width = width();
    m_viewport.height = height();
    m_zoom.setViewport(m_viewport);
    m_layout.setViewport(m_viewport);
    m_tiles.setTileSize(TileGrid::tileSizeFor(m_viewport));
}

void ScrollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyViewport();
    if (m_contentZoom <= 0 || m_isRotating)
        return;  // not laid out yet, or the rotation's end lays out for the latest size
    // A zoom that fitted the old area fits the new one; a free zoom is kept.
    restoreZoomState();
    doZoomFinal();
}

// A negative height counts as 0. The offset then eases over 300 ms so the cursor sits in the
// middle of the part above the keyboard, kept in range. Example: width 800, visibleHeight 300 and
// cursor (1000,600) ask for (600,450) before correction.
void ScrollView::setKeyboardHeight(double height) {
    m_viewport.keyboardHeight = std::max(0.0, height);
    m_zoom.setViewport(m_viewport);
    m_layout.setViewport(m_viewport);
    m_tiles.setTileSize(TileGrid::tileSizeFor(m_viewport));
    const PointF from = m_layout.offset();
    const PointF to =
        m_layout.correctedOffset({m_cursorLocation.x() - m_viewport.width / 2,
                                  m_cursorLocation.y() - m_viewport.visibleHeight() / 2},
                                 ContentLayout::Margins::Normal);
    animateOffset({from.x, from.y}, {to.x, to.y}, kKeyboardAnimationMs);
}

// Only previews the zoom; nothing is laid out. The model decides the step, and m_cursorInSuperview
// records where the cursor sits in the view so that doZoomFinal can keep it there.
void ScrollView::doZoom(double wanted) {
    m_isZooming = true;
    const ZoomModel::Step step = m_zoom.zoomTo(wanted, m_isNiceZooming, m_isRotating);
    m_cursorInSuperview = m_cursorLocation - offset();
    if (step.animated) {
        animateZoomTo(m_previewZoom, step.zoom);
    } else {
        // A jump stops any running ease, so the ease cannot overwrite the preview zoom afterwards.
        if (m_zoomAnimation)
            m_zoomAnimation->stop();
        m_previewZoom = step.zoom;
        update();
    }
}

// Always stops the preview and snaps it to the model's zoom. The layout below runs only when the
// model reports needsLayout. m_isZooming is cleared and the model's state saved in every case.
void ScrollView::doZoomFinal() {
    if (m_zoomAnimation)
        m_zoomAnimation->stop();
    m_previewZoom = m_zoom.zoom();
    if (m_zoom.needsLayout()) {
        const double zoom = m_zoom.zoom();
        m_layout.setContentSize({m_frameBuffer.width() * zoom, m_frameBuffer.height() * zoom});
        updateCursor();
        if (m_isZooming) {
            // Keep the cursor where it was on the glass, then ease toward the centred position.
            const QPointF kept = m_cursorLocation - m_cursorInSuperview;
            // Ignored margins let this offset lie out of range for now; the step below brings it
            // back.
            setCorrectedContentOffset(kept, false, ContentLayout::Margins::Ignored);
            const PointF from = m_layout.offset();
            // On non-touch screens, during a rotation, or after a nice-zoom request, the view
            // eases over 500 ms to centre the cursor above the keyboard. Otherwise it bounces from
            // the kept offset back into range.
            if (!m_facts.isTouchScreen || m_isRotating || m_shouldSendNiceZoom) {
                const PointF to = m_layout.correctedOffset(
                    {m_cursorLocation.x() - m_viewport.width / 2,
                     m_cursorLocation.y() - m_viewport.visibleHeight() / 2},
                    ContentLayout::Margins::Normal);
                animateOffset({from.x, from.y}, {to.x, to.y}, kBounceAnimationMs);
            } else {
                setCorrectedContentOffset(kept, true);
            }
        } else {
            updateContentPosition();
        }
        // A nice-zoom request is used up by this layout, whichever branch ran.
        m_shouldSendNiceZoom = false;
        // The tiles and the picture were made at the old zoom, so both are dropped. From here on,
        // painting and the drain use the new m_contentZoom.
        m_tiles.unassignAll();
        m_zoom.markLaidOut();
        m_contentZoom = zoom;
        m_picture.clear();  // made at the new zoom when a paint first needs it
        updateScreenViews();
        redrawAll();
    }
    m_isZooming = false;
    m_zoom.saveState();
}

// Each frame previews the interpolated zoom through doZoom while m_isNiceZooming is passed to the
// model. At the end doZoomFinal lays out, unless the view is quitting. The flag is cleared either
// way.
void ScrollView::doNiceZoom() {
    m_isNiceZooming = true;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kNiceZoomAnimationMs);
    animation->setStartValue(m_zoom.zoom());
    animation->setEndValue(m_zoom.niceZoomTarget());
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { doZoom(value.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        if (!m_quitting)
            doZoomFinal();
        m_isNiceZooming = false;
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The tile assignments are dropped, because the size is about to change. While m_isRotating is
// set, resizeEvent skips its refit.
void ScrollView::willRotateToInterfaceOrientation(int, double) {
    m_tiles.unassignAll();
    // A turn within a turn keeps the state saved before the first one.
    if (!m_isRotating)
        m_zoom.saveState();
    m_isRotating = true;
}

// Repaints everything and centres the content on the cursor at the new size.
void ScrollView::willAnimateRotationToInterfaceOrientation(int, double) {
    redrawAll();
    updateContentPosition();
}

// Previews a 200 ms ease from the current zoom to the model's rotation target. At the end it zooms
// to the restored zoom, fitted to the latest size, repaints, lays out and only then clears
// m_isRotating. When quitting, all of this is skipped and m_isRotating stays set.
void ScrollView::finishedRotating() {
    if (m_rotationAnimation)
        m_rotationAnimation->stop();  // a newer turn takes over
    auto* animation = new QVariantAnimation(this);
    m_rotationAnimation = animation;
    animation->setDuration(kFinishRotationMs);
    animation->setStartValue(m_zoom.zoom());
    animation->setEndValue(m_zoom.rotationTarget());
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { doZoom(value.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        if (m_quitting)
            return;
        // The window may have been resized again meanwhile: fit the latest size, laid out anew.
        doZoom(m_zoom.restoredZoom());
        redrawAll();
        doZoomFinal();
        m_isRotating = false;
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ScrollView::restoreZoomState() {
    doZoom(m_zoom.restoredZoom());
}

// The cursor is in content coordinates, so the visible area ends up centred on it; the tiles are
// then placed again and the view repainted.
void ScrollView::updateContentPosition() {
    m_layout.centreOn({m_cursorLocation.x(), m_cursorLocation.y()});
    updateScreenViews();
    update();
}

void ScrollView::setCorrectedContentOffset(QPointF wanted, bool animated,
                                           ContentLayout::Margins margins) {
    if (!animated) {
        // The layout corrects the wanted offset into range under the given margins before it is
        // stored.
        m_layout.setCorrectedOffset({wanted.x(), wanted.y()}, margins);
        updateScreenViews();
        update();
        return;
    }
    // Take the wanted offset at once, then bounce back into range.
    const PointF to = m_layout.correctedOffset({wanted.x(), wanted.y()}, margins);
    animateOffset(wanted, {to.x, to.y}, kBounceAnimationMs);
}

// A running offset animation is stopped first so that two cannot fight. The start is set at once
// with margins ignored, so the ease begins exactly there even if it is out of range. The frames
// also ignore margins, because every caller here passes an end point that is already corrected.
void ScrollView::animateOffset(QPointF from, QPointF to, int milliseconds) {
    if (m_offsetAnimation)
        m_offsetAnimation->stop();
    m_layout.setCorrectedOffset({from.x(), from.y()}, ContentLayout::Margins::Ignored);
    m_offsetAnimation = new QVariantAnimation(this);
    m_offsetAnimation->setDuration(milliseconds);
    m_offsetAnimation->setEasingCurve(QEasingCurve::OutQuad);
    m_offsetAnimation->setStartValue(from);
    m_offsetAnimation->setEndValue(to);
    connect(m_offsetAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const QPointF p = v.toPointF();
        m_layout.setCorrectedOffset({p.x(), p.y()}, ContentLayout::Margins::Ignored);
        updateScreenViews();
        update();
    });
    m_offsetAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Moves only m_previewZoom and repaints; the layout waits for doZoomFinal.
void ScrollView::animateZoomTo(double from, double to) {
    if (m_zoomAnimation)
        m_zoomAnimation->stop();
    m_zoomAnimation = new QVariantAnimation(this);
    m_zoomAnimation->setDuration(kSnapAnimationMs);
    m_zoomAnimation->setStartValue(from);
    m_zoomAnimation->setEndValue(to);
    connect(m_zoomAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_previewZoom = v.toDouble();
        update();
    });
    m_zoomAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Tiles are placed around the middle of the visible area, and each tile that place reports through
// the callback has its rectangle in the view invalidated.
void ScrollView::updateScreenViews() {
    const PointF centre = m_layout.visibleCentre();
    m_tiles.place(centre, m_layout.contentSize(),
                  [this](const Tile& tile) { update(tileRectInView(tile).toAlignedRect()); });
}

void ScrollView::setLastSentMouseLocation(QPointF location) {
    // The location is clamped to 0..width-1 and 0..height-1. max(0, …) keeps the upper bound at 0
    // for an empty frame buffer, since std::clamp needs lo <= hi. Example: width 1024 turns x 1500
    // into 1023 and x -3 into 0.
    const double x = std::clamp(location.x(), 0.0, std::max(0, m_frameBuffer.width() - 1) * 1.0);
    const double y = std::clamp(location.y(), 0.0, std::max(0, m_frameBuffer.height() - 1) * 1.0);
    m_lastSentMouseLocation = QPointF(x, y);
    updateCursor();
}

// The content position is the remote pixel times the model's zoom. The squares around the old and
// new positions, 62.4 points from the centre each way, are invalidated so that the old image is
// erased and the new one drawn. That is enough even at scaleCursor's largest size of 1.3 x 48.
void ScrollView::updateCursor() {
    const QPointF before = m_cursorLocation;
    m_cursorLocation = m_lastSentMouseLocation * m_zoom.zoom();
    const double reach = kCursorSize * 1.3;
    for (QPointF at : {before, m_cursorLocation}) {
        const QPointF view = at - offset();
        update(QRectF(view.x() - reach, view.y() - reach, 2 * reach, 2 * reach).toAlignedRect());
    }
}

// Over 200 ms the cursor fades from alpha 1 to 0 while it grows from 0.5 to 1.3 times its size. It
// ends hidden, and in this file only handleUpdatedServerInfo sets the alpha back.
void ScrollView::scaleCursor() {
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kSnapAnimationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        m_cursorAlpha = 1.0 - t;
        m_cursorScale = 0.5 + 0.8 * t;
        update();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// updateCursor invalidates the cursor's area, so the hidden image is erased on the next paint.
void ScrollView::hideCursor() {
    m_cursorAlpha = 0;
    updateCursor();
}

// Example: (10.4,20.6) becomes (10,21). tileRectInView, the cursor and the coordinate conversions
// all use this rounded value.
QPointF ScrollView::offset() const {
    // Whole points, so that pixels land on pixels.
    const PointF o = m_layout.offset();
    return {std::round(o.x), std::round(o.y)};
}

// Uses the laid-out zoom, so a point maps without the preview's scale. Example: zoom 2, offset
// (100,50): frame-buffer point (300,200) maps to (500,350), and toFrameBuffer maps it back.
QPointF ScrollView::toView(QPointF frameBufferPoint) const {
    return frameBufferPoint * m_contentZoom - offset();
}

QPointF ScrollView::toFrameBuffer(QPointF viewPoint) const {
    return (viewPoint + offset()) / m_contentZoom;
}

// The grid gives the tile's frame in content coordinates; subtracting the rounded offset puts it
// in the view.
QRectF ScrollView::tileRectInView(const Tile& tile) const {
    const RectF frame = m_tiles.frameOf(tile);
    const QPointF o = offset();
    return {frame.x - o.x(), frame.y - o.y(), frame.width, frame.height};
}

// Invalidates the whole widget; the kept picture is not made again here.
void ScrollView::redrawAll() {
    update();
}

// Returns the identity when not zooming, before the first layout, or when the preview equals the
// laid-out zoom. Example: laid out at 2, preview at 3 and cursor at view (400,300) give a scale of
// 1.5 about the cursor, so (500,300) moves to (550,300) while the cursor stays put.
QTransform ScrollView::previewTransform() const {
    const double laidOut = m_contentZoom;
    if (!m_isZooming || laidOut <= 0 || m_previewZoom == laidOut)
        return {};
    // Scale about the cursor, so the point under it stays where it is on the glass.
    const double scale = m_previewZoom / laidOut;
    const QPointF c = m_cursorLocation - offset();
    QTransform t;
    t.translate(c.x(), c.y());
    t.scale(scale, scale);
    t.translate(-c.x(), -c.y());
    return t;
}

void ScrollView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Before the first layout or when fully faded, the region is only filled black.
    if (m_opacity <= 0 || m_contentZoom <= 0) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    const SizeF content = m_layout.contentSize();
    // The content's rectangle in view coordinates starts at minus the offset.
    const QRectF contentRect(-offset(), QSizeF(content.width, content.height));
    if (m_isZooming) {
        // The preview scales the whole picture about the cursor: draw it all, transformed.
        painter.fillRect(rect(), Qt::black);
        painter.setOpacity(m_opacity);
        painter.setTransform(previewTransform());
        if (m_facts.screenView) {
            if (m_opacity >= 1)
                drawCheckerboard(painter, contentRect);
            // The transform moves pixels in from outside the dirty area, so the whole content is
            // drawn.
            drawTiles(painter, QRegion(contentRect.toAlignedRect()));
        }
        painter.resetTransform();
    } else {
        // Every pixel of the region once: black outside the content and under a faded or hidden
        // screen, the checkerboard where no tile lies, the tiles' pixels elsewhere.
        const QRegion region = event->region();
        // inside is the part of the region over the content; covered is the union of the assigned
        // tiles' rectangles in the view.
        const QRegion inside = region & contentRect.toAlignedRect();
        QRegion covered;
        for (const Tile& tile : m_tiles.tiles())
            if (tile.isAssigned())
                covered += tileRectInView(tile).toAlignedRect();
        const bool shown = m_facts.screenView;
        const bool opaque = m_opacity >= 1;
        // When the screen is opaque and shown, black goes only outside the content. Otherwise the
        // whole region is blacked first, so a faded screen shows over black.
        for (const QRect& r : (opaque && shown) ? region - inside : region)
            painter.fillRect(r, Qt::black);
        painter.setOpacity(m_opacity);
        if (shown) {
            if (opaque) {
                painter.setClipRegion(inside - covered);
                drawCheckerboard(painter, contentRect);
                painter.setClipping(false);
            }
            drawTiles(painter, inside & covered);
        }
    }
    // The cursor is drawn last and without the preview transform, even while zooming.
    drawCursor(painter);
}

void ScrollView::drawCheckerboard(QPainter& painter, const QRectF& content) const {
    QBrush brush(m_checkerboard);
    // The brush origin follows the content's top-left, so the pattern moves with panning.
    brush.setTransform(QTransform::fromTranslate(content.x(), content.y()));
    painter.fillRect(content, brush);
}

void ScrollView::drawTiles(QPainter& painter, const QRegion& region) {
    if (region.isEmpty())
        return;
    // The picture is kept for the device's own pixels and drawn in them, each pixel copied to
    // one device pixel (or scaled by the preview's transform alone while zooming).
    const double ratio = painter.deviceTransform().m11();
    // Example: content zoom 1.5 on a 2x display gives scale 3, so each remote pixel covers 3 x 3
    // device pixels.
    const double scale = m_contentZoom * ratio;  // device pixels a frame-buffer pixel
    // Exact squares of remote pixels at a zoom of 1; interpolated at other zooms above 1:1.
    const auto enlarge =
        m_contentZoom == 1 ? PixelScaler::Enlarge::Nearest : PixelScaler::Enlarge::Smooth;
    m_picture.setLayout({scale, enlarge, ratio});
    m_picture.follow(m_tiles.tiles(), m_tiles.tileSize());
    const QTransform world = painter.worldTransform();
    // The extra 1/ratio scale makes the coordinates below device pixels, so drawImage copies each
    // pixel 1:1.
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio) * world);
    // Smoothing is turned on only while zooming, when the preview transform scales the copied
    // image.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_isZooming);
    // The offset in device pixels; subtracting it puts each tile's part of the picture where it
    // shows in the view.
    const QPoint o = (offset() * ratio).toPoint();
    const QTransform toDevice = QTransform::fromScale(ratio, ratio);
    for (std::size_t i = 0; i < TileGrid::kPoolSize; ++i) {
        const QRect frame = m_picture.frameOf(i).translated(-o);
        if (frame.isEmpty())
            continue;
        for (const QRect& r : region) {
            // Each region rectangle is mapped to device pixels, rounded outward and cut to this
            // tile's frame. Example: ratio 2 turns (10,10,5,5) into (20,20,10,10).
            const QRect part = toDevice.mapRect(QRectF(r)).toAlignedRect() & frame;
            if (part.isEmpty())
                continue;
            // prepare receives the part in the picture's coordinates, shifted back by the offset.
            m_picture.prepare(i, part.translated(o));
            // A clip of one rectangle keeps the copy a plain copy: under the paint's own clip,
            // when it is a region of several rectangles, Qt blends the image span by span on its
            // thread pool.
            painter.setClipRect(part);
            // The source rectangle is the part relative to the frame's top-left, that is, inside
            // this tile's image.
            painter.drawImage(part.topLeft(), m_picture.pixelsOf(i),
                              part.translated(-frame.topLeft()));
        }
    }
    painter.setClipping(false);
    // The clip and world transform are restored so that drawCursor works in view coordinates.
    painter.setWorldTransform(world);
}

void ScrollView::drawCursor(QPainter& painter) const {
    // Nothing is drawn while the cursor is hidden, or before viewWillAppear has loaded its image.
    if (m_cursorAlpha <= 0 || m_cursorImage.isNull())
        return;
    const QPointF at = m_cursorLocation - offset();
    // The image is centred on the cursor location because the arrow's tip is at its centre.
    // Example: scale 1.3 gives a square of 62.4 points.
    const double size = kCursorSize * m_cursorScale;
    // The cursor's alpha multiplies the whole screen's opacity, so it fades in with the screen.
    painter.setOpacity(m_opacity * m_cursorAlpha);
    painter.drawPixmap(QRectF(at.x() - size / 2, at.y() - size / 2, size, size), m_cursorImage,
                       QRectF(m_cursorImage.rect()));
}

// The handler gets first refusal on input. Events it accepts are consumed; the rest reach
// QWidget::event, which dispatches them to the wheel and mouse handlers below.
bool ScrollView::event(QEvent* event) {
    if (m_input && isInputEvent(event->type()) && m_input->handleInputEvent(event))
        return true;
    return QWidget::event(event);
}

void ScrollView::wheelEvent(QWheelEvent* event) {
    // angleDelta is in eighths of a degree and one notch is 120, so a high-resolution wheel gives
    // fractions of a notch.
    const double notches = event->angleDelta().y() / 120.0;
    if (event->modifiers() & Qt::ControlModifier) {
        // The first Ctrl+wheel step of a zoom begins a pinch in the model and resets the travel.
        // The zoom is then the pinch's initial zoom plus the travel: from 1.0, three notches up
        // give 1.3.
        if (!m_isZooming) {
            beginPinch();
            m_wheelZoomTravel = 0;
        }
        m_wheelZoomTravel += notches * kWheelZoomPerNotch;
        doZoom(m_zoom.initialZoom() + m_wheelZoomTravel);
        m_wheelZoomEnd.start();
    } else if (!m_isZooming) {
        const double across = event->angleDelta().x() / 120.0;
        const PointF o = m_layout.offset();
        setCorrectedContentOffset(
            QPointF(o.x - across * kWheelPanPerNotch, o.y - notches * kWheelPanPerNotch), false);
    }
    // The event is always accepted, so it never propagates to the parent.
    event->accept();
}

void ScrollView::mousePressEvent(QMouseEvent* event) {
    // Only a left or middle drag pans; other buttons are ignored.
    if (event->button() != Qt::MiddleButton && event->button() != Qt::LeftButton)
        return;
    m_dragButton = event->button();
    m_dragStart = event->position();
    const PointF o = m_layout.offset();
    m_dragStartOffset = QPointF(o.x, o.y);
}

void ScrollView::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragButton != Qt::NoButton && !m_isZooming)
        setCorrectedContentOffset(m_dragStartOffset - (event->position() - m_dragStart), false);
}

void ScrollView::mouseReleaseEvent(QMouseEvent* event) {
    // Only the release of the button that started the drag ends it.
    if (event->button() == m_dragButton)
        m_dragButton = Qt::NoButton;
}

}  // namespace pellam
