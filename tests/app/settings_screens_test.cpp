// Every settings screen, reached by taps from the lists in the program's window at a phone's size
// (480 x 854) and a laptop's (1280 x 800), is built in one touch-sized style: every row and every
// control in it at least 44 pixels high, switches drawn as switches, the same type sizes on every
// screen. With PELLAM_SCREENSHOT_DIR set, each screen is saved there as NAME-WIDTHxHEIGHT.png
// (scripts/screenshots runs this).
#include <cstdlib>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include "app/SessionWiring.h"
#include "core/ConnectionManager.h"
#include "core/ProgramConfig.h"
#include "core/ServerInfo.h"
#include "platform/Alert.h"
#include "platform/GroupedTable.h"
#include "platform/NavigationStack.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/ServerListController.h"
#include "shell/ServerTabView.h"
#include "shell/ServerViewScreen.h"
#include "support/TestSupport.h"

namespace pellam::test {
namespace {

using platform::IndexPath;

constexpr int kFinger = 44;  // the smallest touch target, in pixels

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(30);  // lets the layouts settle before a picture
}

class SettingsScreensTest : public ::testing::Test {
protected:
    SettingsScreensTest() { setenv("PELLAM_CONFIG_DIR", m_config.path().c_str(), 1); }
    static std::shared_ptr<ServerInfo> office() {
        auto office =
            manualComputer(QStringLiteral("Office"), QStringLiteral("office.example.lan"));
        office->setUsername(QStringLiteral("alice"));
        office->setIsRdpAudioOn(true);
        office->setRdpAudioPrefs(0);
        return office;
    }

    platform::NavigationStack& nav() { return *m_delegate->slc()->nav(); }
    platform::GroupedTable& table() {
        return dynamic_cast<ServerViewScreen*>(nav().topScreen())->table();
    }
    void open(IndexPath path) {
        table().tapRow(path);
        settle();
    }
    void back() {
        nav().backButton()->click();
        settle();
    }
    // Checks the screen on top, then keeps its picture when asked to.
    void snapshot(const QString& name) {
        settle();
        checkScreen(name);
        save(m_delegate->window(), name);
    }
    // Keeps a picture of a widget, named for the window's size.
    void save(QWidget* widget, const QString& name) {
        if (m_folder.isEmpty())
            return;
        settle();
        const QSize size = m_delegate->window()->size();
        widget->grab().save(QDir(m_folder).filePath(
            QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
    }

    // What a finger meets on the screen on top: the bar's buttons, every row of its table and every
    // button in it at least a finger high (and the buttons as wide), every switch drawn as a
    // switch. The type size of each kind of text is collected across screens and window sizes.
    void checkScreen(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        for (QToolButton* button : {nav().backButton(), nav().rightButton()}) {
            if (button->isVisible()) {
                EXPECT_GE(button->height(), kFinger) << button->text().toStdString();
            }
        }
        auto* table = nav().topScreen()->findChild<platform::GroupedTable*>();
        if (!table)
            return;  // the lists
        for (int s = 0; s < static_cast<int>(table->sections().size()); ++s) {
            for (int r = 0; r < static_cast<int>(table->sections()[s].rows.size()); ++r) {
                EXPECT_GE(table->rowWidget({s, r})->height(), kFinger)
                    << table->row({s, r})->text.toStdString();
            }
        }
        for (QAbstractButton* button : table->findChildren<QAbstractButton*>()) {
            if (!button->isVisible())
                continue;
            EXPECT_GE(button->height(), kFinger) << button->objectName().toStdString();
            EXPECT_GE(button->width(), kFinger) << button->objectName().toStdString();
        }
        for (QCheckBox* toggle : table->findChildren<QCheckBox*>()) {
            QStyleOptionButton option;
            option.initFrom(toggle);
            EXPECT_EQ(QSize(51, 31),
                      toggle->style()
                          ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, toggle)
                          .size())
                << "a switch, not a check box";
        }
        for (QWidget* text : table->findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(text) || qobject_cast<QLineEdit*>(text) ||
                qobject_cast<QPushButton*>(text))
                m_typeSizes[text->objectName()].insert(QFontInfo(text->font()).pixelSize());
        }
    }

    ProgramConfig m_config{{office()}, ServerListController::ManualTab};
    std::map<QString, std::set<int>> m_typeSizes;
    QString m_folder = qEnvironmentVariable("PELLAM_SCREENSHOT_DIR");
    std::unique_ptr<QuendelAppDelegate> m_delegate;
};

TEST_F(SettingsScreensTest, EveryScreenAtAPhonesAndALaptopsSize) {
    m_delegate = std::make_unique<QuendelAppDelegate>();
    SessionWiring wiring(*m_delegate);
    ConnectionManager::sharedManager();
    m_delegate->applicationDidFinishLaunching();
    QWidget* window = m_delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ServerTabView& manual = *m_delegate->slc()->tabView(ServerListController::ManualTab);

    for (const QSize size : {QSize(480, 854), QSize(1280, 800)}) {
        window->resize(size);
        snapshot(QStringLiteral("list"));

        QTest::mouseClick(manual.optionsButton(), Qt::LeftButton);
        snapshot(QStringLiteral("options"));
        QTest::mouseClick(nav().rightButton(), Qt::LeftButton);
        ASSERT_EQ(1, platform::Alert::visibleAlerts().size());
        platform::Alert* about = platform::Alert::visibleAlerts().at(0);
        save(about, QStringLiteral("options-about"));
        for (QPushButton* button : about->findChildren<QPushButton*>()) {
            EXPECT_GE(button->height(), kFinger) << button->text().toStdString();
        }
        about->answer(0);
        back();

        manual.tapAccessory({0, 0});
        snapshot(QStringLiteral("server"));
        open({0, 1});
        snapshot(QStringLiteral("address"));
        open({1, 0});
        table().setSwitch({0, 0}, true);
        snapshot(QStringLiteral("ssh-proxy"));
        table().setSwitch({0, 0}, false);
        back();
        back();
        open({0, 2});
        snapshot(QStringLiteral("identity"));
        back();
        open({1, 0});
        snapshot(QStringLiteral("advanced"));
        for (const auto& [row, name] : {std::pair{0, "resolution"}, std::pair{1, "colors"},
                                        std::pair{2, "audio"}, std::pair{3, "more-options"}}) {
            open({0, row});
            snapshot(QString::fromLatin1(name));
            if (row == 3) {
                open({1, 1});
                snapshot(QStringLiteral("startup-program"));
                back();
            }
            back();
        }
        back();
        back();

        QTest::mouseClick(nav().rightButton(), Qt::LeftButton);
        snapshot(QStringLiteral("new-server"));
        back();
    }
    m_delegate->applicationWillTerminate();

    // One type size for each kind of text, on every screen and at both sizes; fields as the
    // settings screens set them.
    for (const auto& [kind, sizes] : m_typeSizes) EXPECT_EQ(1u, sizes.size()) << kind.toStdString();
    EXPECT_EQ(std::set<int>{18}, m_typeSizes[QStringLiteral("rowField")]);
}

}  // namespace
}  // namespace pellam::test
