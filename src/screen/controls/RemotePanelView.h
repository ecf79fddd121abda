// The remote-control panel on screen: a black panel over the session screen with the keys of
// RemoteHandler in pages side by side, a horizontally paging holder (a swipe, or a wheel notch,
// turns one page) and page dots above it. With a mouse, a drag across the panel's own surface
// turns the page, and a click on the dots goes to that page (beside them: one page that way).
#pragma once

#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVariantAnimation;

namespace pellam {

class DeadlineRunner;
class RemoteHandler;
class RemoteKeyButton;

class RemotePanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHolderTop = 95;  // below the toolbar

    RemotePanelView(RemoteHandler& handler, DeadlineRunner& runner, QWidget* parent);

    // Shows or hides the panel as the handler says.
    void refresh();
    RemoteKeyButton* keyButton(int index) const { return m_keys[index]; }
    // Scrolls the holder to a page at once (the page the panel opens at).
    void showPage(int page);
    // The centre of a page's dot, in the panel's coordinates.
    QPointF dotCentre(int page) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutKeys();
    void turnPage(int step);
    void scrollToPage(int page);
    // The page of the dot a click hits; beside the dots, the page next to this one on that side.
    int pageForDotsClick(double x) const;

    RemoteHandler& m_handler;
    DeadlineRunner& m_runner;
    QScrollArea* m_holder;
    QWidget* m_pages;
    std::vector<RemoteKeyButton*> m_keys;
    QPointer<QVariantAnimation> m_pageAnimation;  // deletes itself when it stops
    int m_side = 320;
    // A drag across the panel: where it began and the holder's offset then.
    std::optional<QPointF> m_dragStart;
    int m_dragOrigin = 0;
    bool m_dragging = false;
};

}  // namespace pellam
