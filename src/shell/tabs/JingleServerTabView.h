// The Internet tab on screen: the server list of ServerTabView with the sign-in form in the list's
// place while the tab shows it, the bar button on the navigation bar, and the dimming status
// overlay with its spinner over the whole tab. It follows the tab's JingleTabDisplay calls and
// forwards the user's actions; it decides nothing itself.
#pragma once

#include "shell/tabs/JingleTabDisplay.h"
#include "shell/tabs/ServerTabView.h"

class QLabel;
class QPropertyAnimation;
class QGraphicsOpacityEffect;

namespace pellam::platform {
class ActivityIndicator;
class GroupedTable;
}  // namespace pellam::platform

namespace pellam {

class JingleServerTab;

class JingleServerTabView : public ServerTabView, public JingleTabDisplay {
public:
    // The overlay's opacity while a status shows.
    static constexpr double kStatusOpacity = 0.95;

    JingleServerTabView(JingleServerTab& tab, platform::NavigationStack& nav,
                        ShellServices& services, OptionsMaker makeOptions,
                        QWidget* parent = nullptr);
    ~JingleServerTabView() override;

    platform::GroupedTable* loginTable() const { return m_loginTable; }
    bool isLoginViewShown() const { return isListCoverShown(); }
    // The status overlay as it stands (shown from the start of its fade-in to the end of its
    // fade-out).
    bool isStatusShown() const;
    QString statusText() const;

    // JingleTabDisplay
    void setLoginViewShown(bool shown) override;
    void reloadLoginView() override;
    void showStatus(const QString& message) override;
    void hideStatus() override;
    void showRefreshButton(const QString& title, bool enabled) override;
    void focusLoginField(int tag) override;
    void hideKeyboard() override;
    void showAlert(const platform::AlertSpec& spec, std::function<void()> dismissed) override;
    void openPrivacyView() override;

    // ScreenEvents
    void screenDidAppear() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeStatus();

    JingleServerTab& m_jtab;
    QWidget* m_loginBox;
    platform::GroupedTable* m_loginTable;
    QWidget* m_status;
    QGraphicsOpacityEffect* m_statusOpacity;
    QPropertyAnimation* m_statusFade;
    QLabel* m_statusLabel;
    platform::ActivityIndicator* m_activity;
};

}  // namespace pellam
