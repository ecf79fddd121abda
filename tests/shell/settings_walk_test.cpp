// The settings screens as widgets under the offscreen platform, on a navigation stack with a list
// below them: a computer's address, identity, SSH tunnel and screen size are edited through the
// table rows, the screens are left with the back button, the program restarts with the same
// configuration folder and finds everything as set, with no password in the defaults file. Also
// the "+" of a new computer, deletion, a refused port, the screens the session controller opens
// and the options screen inside a session.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "platform/system/RunLoop.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/NavigationStack.h"
#include "shell/settings/ServerViewAdvancedController.h"
#include "shell/settings/ServerViewOpener.h"
#include "shell/settings/ServerViewScreen.h"
#include "shell/settings_fixture.h"

namespace pellam::test {
namespace {

using platform::IndexPath;
using platform::TableRow;

// Delivers the pending deferred deletions at once, so widgets a pop or a button scheduled with
// deleteLater are gone before the next assertion runs.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A navigation stack whose root is a plain "list" label and an opener wired to it. The opener's
// lambdas read m_nav and m_sessionRecord when they are called, not when it is built, so a test may
// set m_sessionRecord after construction.
class SettingsWalk : public SettingsFixture {
protected:
    SettingsWalk()
        : m_opener(
              m_services, [this] { return &m_nav; }, [this] { return m_sessionRecord; }) {
        // Records the last value the settings screens asked for, so tests can check that the tab
        // bar is hidden while a computer's screen is up and shown again after the last back.
        m_services.setTabBarHidden = [this](bool hidden) { m_tabBarHidden = hidden; };
        m_nav.push(new QLabel(QStringLiteral("list")), QStringLiteral("Manual"));
        m_nav.resize(360, 640);
        m_nav.show();
    }
    ~SettingsWalk() override {
        // Pops every pushed screen and destroys it while the opener and the fixture's services
        // still exist.
        m_nav.popToRoot();
        flushDeletes();
    }

    // Opens the root settings screen of a record as a tab does.
    void openRoot(const std::shared_ptr<ServerInfo>& record) {
        // The request carries the record and leaves its title and back-button title empty; the
        // screen is pushed with an empty title too.
        QWidget* screen = m_opener.createServerView({record, {}, {}}, m_nav);
        ASSERT_NE(nullptr, screen);
        m_nav.push(screen, {});
    }
    // Precondition: the top of the stack is a ServerViewScreen; the root label is not one.
    ServerViewScreen& top() { return *dynamic_cast<ServerViewScreen*>(m_nav.topScreen()); }
    platform::GroupedTable& table() { return top().table(); }
    const TableRow& row(IndexPath path) { return *table().row(path); }
    // The first QLineEdit inside the row's widget; the row at that path must be a text row.
    QLineEdit* field(IndexPath path) { return table().rowWidget(path)->findChild<QLineEdit*>(); }
    // Types into a field and leaves it, as a finger and the "Done" key would.
    void type(IndexPath path, const QString& text) {
        table().editText(path, text);
        table().finishEditing(path);
    }
    void back() {
        // Flushing after the click destroys the popped screen, so what it does on leaving is
        // finished before the caller checks the screen below.
        m_nav.backButton()->click();
        flushDeletes();
    }

    platform::NavigationStack m_nav;
    ServerViewOpener m_opener;
    // Null unless a test sets it; returned to the opener as the session's current record.
    std::shared_ptr<ServerInfo> m_sessionRecord;
    bool m_tabBarHidden = false;
};

TEST_F(SettingsWalk, EditsSurviveARestartWithoutPasswordsInTheDefaultsFile) {
    auto office = savedServer(QStringLiteral("Office"));
    openRoot(office);
    EXPECT_EQ("Office", m_nav.shownTitle().toStdString());
    EXPECT_EQ("Servers", m_nav.backButtonTitle().toStdString());
    EXPECT_EQ("Connect", m_nav.rightButton()->text().toStdString());
    EXPECT_TRUE(m_tabBarHidden);

    // Address: an IPv6 literal with a port; the port moves into the port field.
    table().tapRow({0, 1});
    EXPECT_EQ("Address", m_nav.shownTitle().toStdString());
    // A bracketed IPv6 literal with a port is split: the address keeps its brackets, "[fd00::5]",
    // and 3390 goes to the port field.
    type({0, 0}, QStringLiteral("[fd00::5]:3390"));
    EXPECT_EQ("[fd00::5]", field({0, 0})->text().toStdString());
    EXPECT_EQ("3390", field({0, 1})->text().toStdString());

    // SSH tunnel: the switch brings its rows; the password field shows no text.
    table().tapRow({1, 0});
    EXPECT_EQ("SSH Proxy", m_nav.shownTitle().toStdString());
    // With the tunnel off, only the switch row shows. Switching it on brings four more rows: user
    // (1), password (2), host (3) and one the test leaves alone.
    ASSERT_EQ(1u, table().sections()[0].rows.size());
    table().setSwitch({0, 0}, true);
    ASSERT_EQ(5u, table().sections()[0].rows.size());
    type({0, 1}, QStringLiteral("tunnel"));
    type({0, 2}, QStringLiteral(" s3cret!"));
    type({0, 3}, QStringLiteral("gw.example"));
    EXPECT_EQ(QLineEdit::Password, field({0, 2})->echoMode());
    back();
    EXPECT_EQ("gw.example", row({1, 0}).detailText.toStdString());
    back();
    EXPECT_EQ("[fd00::5]:3390", row({0, 1}).detailText.toStdString());

    // Identity.
    table().tapRow({0, 2});
    EXPECT_EQ("Identity", m_nav.shownTitle().toStdString());
    type({0, 0}, QStringLiteral("bob"));
    type({0, 1}, QStringLiteral("desk pw "));
    EXPECT_EQ(QLineEdit::Password, field({0, 1})->echoMode());
    back();
    // Shown as saved once the secret store has kept it.
    EXPECT_TRUE(platform::runLoopUntil([&] { return row({0, 2}).detailText == "Saved"; },
                                       platform::Millis(10), platform::Millis(30'000)))
        << row({0, 2}).detailText.toStdString();

    // Screen size, through Advanced.
    table().tapRow({1, 0});
    table().tapRow({0, 0});
    EXPECT_EQ("Resolution", m_nav.shownTitle().toStdString());
    // The row widget is kept here to show that moving the slider does not rebuild the row under
    // it.
    QWidget* sliderRow = table().rowWidget({0, 2});
    // Slider step 6 fills the fields with 1440 and 900; typing into the fields afterwards
    // overrides the preset, giving "1280 x 1024".
    table().setSlider({0, 2}, 6);
    EXPECT_EQ("1440", field({0, 0})->text().toStdString());
    EXPECT_EQ("900", field({0, 1})->text().toStdString());
    EXPECT_EQ(sliderRow, table().rowWidget({0, 2}));  // the slider being dragged stays
    type({0, 0}, QStringLiteral("1280"));
    type({0, 1}, QStringLiteral("1024"));
    back();
    EXPECT_EQ("1280 x 1024", row({0, 0}).detailText.toStdString());
    // Two backs: Advanced back to the root, then the root back to the list, which shows the tab
    // bar again.
    back();
    back();
    EXPECT_FALSE(m_tabBarHidden);

    restart();
    auto stored = reloaded(QStringLiteral("Office"));
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ("[fd00::5]", stored->address().toStdString());
    EXPECT_EQ(3390, stored->port());
    EXPECT_EQ("bob", stored->username().toStdString());
    EXPECT_EQ("desk pw ", stored->password().text());
    EXPECT_TRUE(stored->sshEnabled());
    EXPECT_EQ("tunnel", stored->sshUsername().toStdString());
    EXPECT_EQ(" s3cret!", stored->sshPassword().text());
    EXPECT_EQ("gw.example", stored->sshHost().toStdString());
    EXPECT_EQ(1280, stored->screenWidth());
    EXPECT_EQ(1024, stored->screenHeight());
    const QByteArray file = fileText();
    EXPECT_TRUE(file.contains("gw.example"));
    EXPECT_FALSE(file.contains("s3cret"));
    EXPECT_FALSE(file.contains("desk pw"));
}

TEST_F(SettingsWalk, NewComputerIsSavedAndThenDeleted) {
    auto record = std::make_shared<ServerInfo>();
    // The list screen's back-button title becomes "Cancel", and that is what the new computer's
    // screen shows.
    m_nav.setBackButtonTitle(m_nav.screenAt(0), QStringLiteral("Cancel"));
    openRoot(record);
    EXPECT_EQ("New Server", m_nav.shownTitle().toStdString());
    EXPECT_EQ("Cancel", m_nav.backButtonTitle().toStdString());
    type({0, 0}, QStringLiteral("Lab"));
    table().tapRow({0, 1});
    type({0, 0}, QStringLiteral("lab.lan"));
    back();
    // For an unsaved record, section 2 row 0 holds the "Save Server" button. Clicking it stores
    // the record and pops back to the list, leaving one screen on the stack.
    QPushButton* save = table().rowWidget({2, 0})->findChild<QPushButton*>();
    ASSERT_NE(nullptr, save);
    EXPECT_EQ("Save Server", save->text().toStdString());
    save->click();
    flushDeletes();
    EXPECT_EQ(1, m_nav.count());
    ASSERT_EQ(1u, m_store->manualServerList().size());
    EXPECT_EQ("Lab", m_store->manualServerList()[0]->name().toStdString());

    openRoot(m_store->manualServerList()[0]);
    // Once the record is saved, the same row reads "Delete Server". Answer 0 of the confirmation
    // deletes it and pops the screen, and the deletion outlasts a restart.
    EXPECT_EQ("Delete Server", row({2, 0}).text.toStdString());
    table().tapRow({2, 0});
    ASSERT_EQ(1, platform::Alert::visibleAlerts().size());
    platform::Alert* sheet = platform::Alert::visibleAlerts().front();
    EXPECT_EQ("Are you sure?", sheet->spec().title.toStdString());
    sheet->answer(0);
    flushDeletes();
    EXPECT_EQ(1, m_nav.count());
    restart();
    EXPECT_TRUE(m_store->manualServerList().empty());
}

TEST_F(SettingsWalk, ARefusedPortIsNotStored) {
    auto office = savedServer(QStringLiteral("Office"));
    openRoot(office);
    table().tapRow({0, 1});
    // 70000 is out of the port range. The text is edited but not finished, and leaving the screen
    // is what raises "Invalid Port". The old port 3389 stays, both shown and stored.
    table().editText({0, 1}, QStringLiteral("70000"));
    back();
    ASSERT_EQ(1, platform::Alert::visibleAlerts().size());
    EXPECT_EQ("Invalid Port", platform::Alert::visibleAlerts().front()->spec().title.toStdString());
    platform::Alert::visibleAlerts().front()->answer(0);
    EXPECT_EQ("office.lan:3389", row({0, 1}).detailText.toStdString());
    restart();
    EXPECT_EQ(3389, reloaded(QStringLiteral("Office"))->port());
}

TEST_F(SettingsWalk, ScreensSaveIntoTheStoreOfTheLastRestart) {
    savedServer(QStringLiteral("Office"));
    restart();
    // The record comes from the store made by the restart, so its edits must be saved into that
    // new store for the second restart to find "moved.lan".
    openRoot(reloaded(QStringLiteral("Office")));
    table().tapRow({0, 1});
    type({0, 0}, QStringLiteral("moved.lan"));
    back();
    back();
    restart();
    EXPECT_EQ("moved.lan", reloaded(QStringLiteral("Office"))->address().toStdString());
}

TEST_F(SettingsWalk, SessionControllerOpensAScreenWhoseConnectRetries) {
    m_sessionRecord = savedServer(QStringLiteral("Office"));
    m_sessionRecord->setSshEnabled(true);
    // With the tunnel enabled, the Encryption request opens "SSH Proxy" directly, as the only
    // screen above the list.
    m_opener.showServerSettingsView(SettingsScreen::Encryption);
    ASSERT_EQ(2, m_nav.count());
    EXPECT_EQ("SSH Proxy", m_nav.shownTitle().toStdString());
    // Connect is ignored while the tunnel password is empty. Once user and password are filled in,
    // it writes the password into the record and connects that record once.
    m_nav.rightButton()->click();  // no password yet: nothing happens
    EXPECT_EQ(std::vector<std::string>{}, takeCalls());
    table().editText({0, 1}, QStringLiteral("tunnel"));
    table().editText({0, 2}, QStringLiteral("pw"));
    m_nav.rightButton()->click();
    EXPECT_EQ((std::vector<std::string>{"connect Office"}), takeCalls());
    EXPECT_EQ("pw", m_sessionRecord->sshPassword().text());
    back();

    m_opener.showServerSettingsView(SettingsScreen::Address);
    EXPECT_EQ("Address", m_nav.shownTitle().toStdString());
    back();
    m_opener.showServerSettingsView(SettingsScreen::Credentials);
    EXPECT_EQ("Identity", m_nav.shownTitle().toStdString());
}

TEST_F(SettingsWalk, OptionsInASessionChangeTheLiveRecord) {
    // A fixture flag marking the session as connected, for the options view the opener builds.
    m_sessionConnected = true;
    auto record = savedServer(QStringLiteral("Office"));
    std::unique_ptr<QWidget> view(m_opener.createSessionOptionsView(record));
    auto* screen = dynamic_cast<ServerViewScreen*>(view.get());
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ("Rotation Lock", screen->table().row({0, 0})->text.toStdString());
    // The switch writes the live record at once, with no save step. Tapping "Resolution" here
    // opens no screen, so the stack keeps only its root.
    screen->table().setSwitch({0, 4}, false);  // "Cursor Momentum"
    EXPECT_FALSE(record->momentum());
    screen->table().tapRow({1, 0});  // "Resolution" does nothing here
    EXPECT_EQ(1, m_nav.count());
}

}  // namespace
}  // namespace pellam::test
