// The remote-control panel on screen: a black panel over the session screen with the keys of
// RemoteHandler in pages side by side, a horizontally paging holder (a swipe, or a wheel notch,
// turns one page) and page dots above it.
#pragma once

#include <vector>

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

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutKeys();
    void turnPage(int step);

    RemoteHandler& m_handler;
    DeadlineRunner& m_runner;
    QScrollArea* m_holder;
    QWidget* m_pages;
    std::vector<RemoteKeyButton*> m_keys;
    QVariantAnimation* m_pageAnimation = nullptr;
    int m_side = 320;
};

}  // namespace pellam
