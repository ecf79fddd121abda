// The session toolbar across the top of the session view: close, options, modifier bar, remote
// panel and keyboard, and the modifier bar's buttons floating below it. It draws ToolbarHandler's
// state and hands it the taps; the remote and keyboard buttons are reported to the session view.
#pragma once

#include <array>

#include <QPointer>
#include <QWidget>

#include "platform/widgets/TouchTarget.h"
#include "screen/controls/HighlightButton.h"
#include "screen/controls/ModbarButton.h"
#include "screen/controls/ToolbarHandler.h"

namespace pellam {

class DeadlineRunner;

class ToolbarView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = platform::kTouchTarget;

    // The modifier buttons go on sessionView, below the toolbar.
    ToolbarView(ToolbarHandler& handler, DeadlineRunner& runner, int computerType,
                QWidget* sessionView);
    ~ToolbarView() override;

    // Reads the handler's state into the buttons.
    void refresh();
    void setRemoteHighlighted(bool on);
    void setKeyboardHighlighted(bool on);
    // Places the modifier buttons for the session view's current size.
    void layoutModifierButtons();

    HighlightButton* closeButton() const { return m_closeButton; }
    HighlightButton* optionsButton() const { return m_optionsButton; }
    ModbarButton* modButton() const { return m_modButton; }
    HighlightButton* remoteButton() const { return m_remoteButton; }
    HighlightButton* keyboardButton() const { return m_keyboardButton; }
    HighlightButton* modifierButton(int index) const { return m_modifierButtons[index]; }

    QSize sizeHint() const override { return {320, kHeight}; }

signals:
    void remoteButtonPressed();
    void keyboardButtonPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HighlightButton* makeButton(const char* image, int width);
    void updateModifierButton(int index);
    bool isSmall() const;

    ToolbarHandler& m_handler;
    DeadlineRunner& m_runner;
    bool m_mac;
    QPointer<QWidget> m_sessionView;
    HighlightButton* m_closeButton;
    HighlightButton* m_optionsButton;
    ModbarButton* m_modButton;
    HighlightButton* m_remoteButton;
    HighlightButton* m_keyboardButton;
    std::array<QPointer<HighlightButton>, ToolbarHandler::kModifierCount> m_modifierButtons;
};

}  // namespace pellam
