/*
 * Lays the handler's keys out as pages side by side inside a horizontally scrolling holder. It
 * keeps the handler's current page tied to the holder's horizontal offset. Every change of that
 * offset is passed to RemoteHandler::scrollViewDidScroll and repaints the page dots, whether it
 * comes from the touch scroller, a mouse drag, a page-turn animation or showPage. A key press
 * reaches the handler through DeadlineRunner::run, while a touch end calls it directly. layoutKeys
 * runs on every resize and from showPage, and it recomputes m_side. Every page offset is the page
 * index times m_side.
 */
#include "screen/controls/RemotePanelView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "screen/controls/RemoteHandler.h"
#include "screen/controls/RemoteKeyButton.h"
#include "screen/input/DeadlineRunner.h"

namespace pellam {

namespace {

constexpr int kPortraitSide = 320;
constexpr int kLargestSide = 480;  // on a large screen the keys grow up to this
constexpr int kDotsHeight = 30;
constexpr double kDotGap = 16;
constexpr int kPageTurnMs = 250;
// A drag turns the page once it has gone this far; shorter, it is a click.
constexpr int kDragStart = 8;

// The touch gesture that pages the panel, one for the process. QScroller::grabGesture registers a
// new recognizer at every call, and Qt 6.4 drops it without deleting it when the scroller goes: 16
// bytes lost with every session's panel. So the gesture is registered once, for an object that
// is never destroyed, and each panel's viewport grabs that gesture.
Qt::GestureType pagingGesture() {
    // A function-local static is initialised only once, so every panel shares this one gesture
    // type.
    static const Qt::GestureType gesture = [] {
        static QObject* const owner = new QObject;
        return QScroller::grabGesture(owner, QScroller::TouchGesture);
    }();
    return gesture;
}

}  // namespace

RemotePanelView::RemotePanelView(RemoteHandler& handler, DeadlineRunner& runner, QWidget* parent)
    : QWidget(parent),
      m_handler(handler),
      m_runner(runner),
      m_holder(new QScrollArea(this)),
      m_pages(new QWidget) {
    setObjectName(QStringLiteral("remoteView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_holder->setFrameShape(QFrame::NoFrame);
    m_holder->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_holder->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_holder->setWidgetResizable(false);
    m_holder->setStyleSheet(QStringLiteral("background: black;"));
    m_holder->setWidget(m_pages);
    m_holder->viewport()->installEventFilter(this);
    QScroller::scroller(m_holder->viewport());  // the gesture drives the viewport's own scroller
    m_holder->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    m_holder->viewport()->grabGesture(pagingGesture());
    // The scroll bar's value is the one source of the current page. Any scroll, however it is
    // caused, updates the handler and the dots.
    connect(m_holder->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_handler.scrollViewDidScroll(value, m_side);
        update();
    });
    const auto& buttons = m_handler.buttons();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto* key = new RemoteKeyButton(buttons[i], m_pages);
        // Keys on page 0 get 24-pixel titles, and keys on the other pages get 20.
        key->setTitlePixelSize(buttons[i].page == 0 ? 24 : 20);
        const int index = static_cast<int>(i);
        connect(key, &QAbstractButton::pressed, this, [this, index] {
            m_runner.run([this, index] { m_handler.remoteButtonPressed(index); });
        });
        connect(key, &RemoteKeyButton::touchEnded, this,
                [this, index] { m_handler.remoteButtonReleased(index); });
        m_keys.push_back(key);
    }
    // The panel starts hidden. refresh shows it once the handler says it is visible.
    hide();
}

void RemotePanelView::refresh() {
    setVisible(m_handler.visible());
    if (isVisible())
        raise();
}

void RemotePanelView::showPage(int page) {
    layoutKeys();
    m_holder->horizontalScrollBar()->setValue(page * m_side);
}

void RemotePanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutKeys();
}

void RemotePanelView::layoutKeys() {
    // The side fits the smaller of the width and the height below kHolderTop less a 10-pixel
    // margin, clamped to 240..480. A 390 by 700 panel gives min(390, 595) = 390.
    const int room = std::min(width(), height() - kHolderTop - 10);
    m_side = std::clamp(room, kPortraitSide * 3 / 4, kLargestSide);
    // The page is read before the holder and pages are resized. Resizing can clamp the scroll bar,
    // and through valueChanged that would change the handler's page.
    const int page = m_handler.currentRemotePage();
    m_holder->setGeometry((width() - m_side) / 2, kHolderTop, m_side, m_side);
    m_pages->resize(m_side * m_handler.totalPages(), m_side);
    const auto& buttons = m_handler.buttons();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const RemoteButton& b = buttons[i];
        // Cells split the side by that page's own grid, so page 3's five rows are shorter than
        // page 0's three. Each key is 2 pixels smaller than its cell in both directions.
        const double cellW = static_cast<double>(m_side) / m_handler.colsInPage(b.page);
        const double cellH = static_cast<double>(m_side) / m_handler.rowsInPage(b.page);
        // A key's x is its page's start plus its column. At side 320, page 2 column 3 (4 columns,
        // cellW 80) lands at 640 + 240 = 880.
        m_keys[i]->setGeometry(static_cast<int>(b.page * m_side + b.col * cellW),
                               static_cast<int>(b.row * cellH), static_cast<int>(cellW) - 2,
                               static_cast<int>(cellH) - 2);
    }
    QScroller* scroller = QScroller::scroller(m_holder->viewport());
    QList<qreal> snaps;
    // A snap point at each page's start makes a touch fling come to rest on a whole page.
    for (int p = 0; p < m_handler.totalPages(); ++p) snaps.append(p * m_side);
    scroller->setSnapPositionsX(snaps);
    // This scrolls back to the same page at the new side, so a resize never leaves the holder
    // between pages.
    m_holder->horizontalScrollBar()->setValue(page * m_side);
}

void RemotePanelView::turnPage(int step) {
    scrollToPage(m_handler.currentRemotePage() + step);
}

void RemotePanelView::scrollToPage(int page) {
    const int target = std::clamp(page, 0, m_handler.totalPages() - 1);
    // Stopping a running turn deletes it, because it was started with DeleteWhenStopped, and the
    // QPointer then reads null. The new turn starts from wherever the holder is now.
    if (m_pageAnimation)
        m_pageAnimation->stop();
    m_pageAnimation = new QVariantAnimation(this);
    m_pageAnimation->setDuration(kPageTurnMs);
    m_pageAnimation->setStartValue(m_holder->horizontalScrollBar()->value());
    m_pageAnimation->setEndValue(target * m_side);
    connect(m_pageAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { m_holder->horizontalScrollBar()->setValue(v.toInt()); });
    m_pageAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool RemotePanelView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_holder->viewport() && event->type() == QEvent::Wheel) {
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        // Horizontal wheel movement takes precedence over vertical. A negative delta turns one
        // page forward and a positive one turns one page back. The event is consumed even when it
        // has no delta, so the scroll area never scrolls by wheel on its own.
        const int notches = (delta.x() != 0 ? delta.x() : delta.y());
        if (notches != 0)
            turnPage(notches < 0 ? 1 : -1);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QPointF RemotePanelView::dotCentre(int page) const {
    // The dots are centred on the panel, kDotGap apart, in a kDotsHeight band that ends at
    // kHolderTop. With 4 pages and width 400, left = 200 - 16*3/2 = 176, so the dots sit at x =
    // 176, 192, 208 and 224, and y = 80.
    const double left = width() / 2.0 - kDotGap * (m_handler.totalPages() - 1) / 2.0;
    return {left + page * kDotGap, kHolderTop - kDotsHeight / 2.0};
}

int RemotePanelView::pageForDotsClick(double x) const {
    // The click rounds to the nearest dot. With the dots above, x = 190 gives lround(14/16) = 1.
    // Past either end it moves one page from the current one toward that side, and scrollToPage
    // clamps the result.
    const int page = static_cast<int>(std::lround((x - dotCentre(0).x()) / kDotGap));
    if (page >= 0 && page < m_handler.totalPages())
        return page;
    return m_handler.currentRemotePage() + (x < width() / 2.0 ? -1 : 1);
}

void RemotePanelView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (m_pageAnimation)
        m_pageAnimation->stop();
    m_dragStart = event->position();
    m_dragOrigin = m_holder->horizontalScrollBar()->value();
    m_dragging = false;
}

void RemotePanelView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragStart || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const double dx = event->position().x() - m_dragStart->x();
    // Once the pointer has moved kDragStart pixels, the gesture stays a drag even if the pointer
    // comes back.
    m_dragging = m_dragging || std::abs(dx) >= kDragStart;
    if (m_dragging)
        m_holder->horizontalScrollBar()->setValue(m_dragOrigin - static_cast<int>(dx));
}

void RemotePanelView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragStart || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QPointF start = *std::exchange(m_dragStart, std::nullopt);
    if (m_dragging) {
        // A drag of a fifth of a page turns it; a shorter one springs back.
        const double dx = event->position().x() - start.x();
        // This is the page the drag started nearest to. An origin offset of 330 at side 320 gives
        // (330 + 160)/320 = 1.
        const int origin = (m_dragOrigin + m_side / 2) / m_side;
        // At side 320 a drag must cover 64 pixels to turn the page. A left drag goes forward and a
        // right drag goes back.
        scrollToPage(std::abs(dx) < m_side / 5.0 ? origin : origin + (dx < 0 ? 1 : -1));
    } else if (std::abs(start.y() - dotCentre(0).y()) <= kDotsHeight / 2.0) {
        scrollToPage(pageForDotsClick(start.x()));
    }
    m_dragging = false;
}

void RemotePanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole panel is filled because WA_OpaquePaintEvent tells Qt that nothing is painted
    // beneath it.
    painter.fillRect(rect(), Qt::black);
    // The page dots, just above the holder.
    painter.setRenderHint(QPainter::Antialiasing);
    for (int p = 0; p < m_handler.totalPages(); ++p) {
        // The current page's dot is white and the rest are grey.
        painter.setBrush(p == m_handler.currentRemotePage() ? QColor(Qt::white)
                                                            : QColor(110, 110, 110));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(dotCentre(p), 3.5, 3.5);
    }
}

}  // namespace pellam
