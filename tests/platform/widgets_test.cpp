#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QShortcut>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "platform/widgets/Alert.h"
#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/GroupedTable.h"
#include "platform/widgets/NavigationStack.h"
#include "platform/widgets/TouchTarget.h"
#include "support/FingerStroke.h"

using namespace pellam::platform;
using pellam::test::stroke;

// Readable failure messages for texts.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A screen that records what it heard, in order, into a log shared by all screens.
class LoggingScreen : public QWidget, public ScreenEvents {
public:
    LoggingScreen(QString name, QStringList* log) : m_name(std::move(name)), m_log(log) {}
    void screenWillAppear() override { m_log->append(m_name + QStringLiteral(" willAppear")); }
    void screenDidAppear() override { m_log->append(m_name + QStringLiteral(" didAppear")); }
    void screenWillDisappear() override {
        m_log->append(m_name + QStringLiteral(" willDisappear"));
    }
    void screenDidDisappear() override { m_log->append(m_name + QStringLiteral(" didDisappear")); }

private:
    QString m_name;
    QStringList* m_log;
};

}  // namespace

TEST(NavigationStack, PushPopAndBackTitles) {
    NavigationStack nav;
    QStringList log;
    auto* servers = new LoggingScreen(QStringLiteral("servers"), &log);
    nav.push(servers, QStringLiteral("Manual"));
    EXPECT_EQ(QStringLiteral("Manual"), nav.shownTitle());
    EXPECT_TRUE(nav.backButton()->isHidden());  // nothing to go back to at the root
    EXPECT_EQ(QString(), nav.backButtonTitle());

    // The back button is titled after the screen below...
    QPointer<LoggingScreen> settings = new LoggingScreen(QStringLiteral("settings"), &log);
    log.clear();
    nav.push(settings, QStringLiteral("Settings"));
    EXPECT_EQ((QStringList{"servers willDisappear", "settings willAppear", "servers didDisappear",
                           "settings didAppear"}),
              log)
        << log.join(u',').toStdString();
    EXPECT_FALSE(nav.backButton()->isHidden());
    EXPECT_EQ(QStringLiteral("Manual"), nav.backButton()->text());
    // ...and follows changes to it, or to the back title it chose.
    nav.setTitle(servers, QStringLiteral("Servers"));
    EXPECT_EQ(QStringLiteral("Servers"), nav.backButtonTitle());
    nav.setBackButtonTitle(servers, QStringLiteral("Cancel"));
    EXPECT_EQ(QStringLiteral("Cancel"), nav.backButton()->text());

    auto* third = new QWidget;
    nav.push(third, QStringLiteral("Advanced"));
    EXPECT_EQ(QStringLiteral("Settings"), nav.backButtonTitle());
    EXPECT_EQ(3, nav.count());

    // The back button pops; the popped screen is deleted.
    QTest::mouseClick(nav.backButton(), Qt::LeftButton);
    EXPECT_EQ(settings, nav.topScreen());
    log.clear();
    nav.pop();
    flushDeletes();
    EXPECT_TRUE(settings.isNull());
    EXPECT_EQ((QStringList{"settings willDisappear", "servers willAppear", "settings didDisappear",
                           "servers didAppear"}),
              log)
        << log.join(u',').toStdString();
    EXPECT_EQ(servers, nav.topScreen());
    EXPECT_EQ(QStringLiteral("Servers"), nav.shownTitle());
    nav.pop();  // the root stays
    EXPECT_EQ(1, nav.count());
}

TEST(NavigationStack, RightButtonBelongsToItsScreen) {
    NavigationStack nav;
    auto* list = new QWidget;
    nav.push(list, QStringLiteral("Manual"));
    int added = 0;
    nav.setRightButton(list, QStringLiteral("+"), [&] { ++added; });
    EXPECT_FALSE(nav.rightButton()->isHidden());
    QTest::mouseClick(nav.rightButton(), Qt::LeftButton);
    EXPECT_EQ(1, added);

    nav.push(new QWidget, QStringLiteral("New Server"));
    EXPECT_TRUE(nav.rightButton()->isHidden());
    nav.pop();
    EXPECT_EQ(QStringLiteral("+"), nav.rightButton()->text());
}

// The desktop's back keys do what the back button does, wherever the focus is in the window: in
// a text field of the screen, on nothing at all. Each tab has a stack in the one window; only the
// one on screen answers, and at the root nothing happens.
TEST(NavigationStack, EscapeAndAltLeftGoBack) {
    const struct {
        const char* why;
        QKeyCombination key;
        bool focusInField;
    } kCases[] = {
        {"Escape, typing in a field", QKeyCombination(Qt::Key_Escape), true},
        {"Escape, nothing in focus", QKeyCombination(Qt::Key_Escape), false},
        {"Alt+Left, typing in a field", QKeyCombination(Qt::AltModifier, Qt::Key_Left), true},
        {"Alt+Left, nothing in focus", QKeyCombination(Qt::AltModifier, Qt::Key_Left), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        QWidget window;
        auto* hidden = new NavigationStack(&window);  // another tab's, off screen
        hidden->push(new QWidget, QStringLiteral("Internet"));
        hidden->push(new QWidget, QStringLiteral("Options"));
        hidden->hide();
        auto* nav = new NavigationStack(&window);
        QStringList log;
        nav->push(new LoggingScreen(QStringLiteral("servers"), &log), QStringLiteral("Manual"));
        auto* settings = new LoggingScreen(QStringLiteral("settings"), &log);
        auto* field = new QLineEdit(settings);
        nav->push(settings, QStringLiteral("Settings"));
        window.resize(320, 480);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (c.focusInField)
            field->setFocus();
        else if (QWidget* focused = window.focusWidget())
            focused->clearFocus();
        log.clear();
        QWidget* target = c.focusInField ? static_cast<QWidget*>(field) : &window;
        QTest::keyClick(target, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(1, nav->count()) << "back to the list";
        EXPECT_TRUE(log.contains("settings willDisappear")) << log.join(u',').toStdString();
        EXPECT_EQ(2, hidden->count()) << "the hidden stack stays";
        QTest::keyClick(&window, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(1, nav->count()) << "the root stays";
    }
}

// A computer's name as long as people make them.
const QString kLongName =
    QStringLiteral("Reception desk computer in the second-floor meeting room, 2B");
constexpr int kPhoneWidth = 320;

TEST(NavigationStack, LongTitlesFitANarrowBar) {
    NavigationStack nav;
    auto* root = new QWidget;
    nav.push(root, kLongName);
    nav.setRightButton(root, QStringLiteral("Connect"), [] {});
    nav.resize(kPhoneWidth, 480);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    auto* title = nav.findChild<ElidedLabel*>();
    ASSERT_TRUE(title);

    // The title is elided; the screen's action keeps its whole title; the bar asks for no more
    // than its buttons' squares.
    EXPECT_LE(nav.minimumSizeHint().width(), kPhoneWidth);
    EXPECT_EQ(kPhoneWidth, nav.width());
    EXPECT_EQ(kLongName, nav.shownTitle());
    EXPECT_TRUE(title->text().contains(u'\u2026')) << title->text().toStdString();
    EXPECT_EQ(QStringLiteral("Connect"), nav.rightButton()->text());
    EXPECT_GE(nav.rightButton()->width(), nav.rightButton()->sizeHint().width());

    // A back title that does not fit reads "Back", as on a phone; one that the screen below
    // chose is kept, elided if it must be.
    nav.push(new QWidget, QStringLiteral("Address"));
    EXPECT_EQ(kLongName, nav.backButtonTitle());
    EXPECT_EQ(QStringLiteral("Back"), nav.backButton()->text());
    nav.setBackButtonTitle(root, QStringLiteral("Cancel"));
    EXPECT_EQ(QStringLiteral("Cancel"), nav.backButton()->text());
    nav.setBackButtonTitle(root, kLongName + kLongName);
    EXPECT_TRUE(nav.backButton()->text().endsWith(u'\u2026'));
    nav.setBackButtonTitle(root, {});

    // Wide enough, everything shows whole; narrow again, the bar gives way again.
    nav.resize(1280, 480);
    QCoreApplication::processEvents();
    EXPECT_EQ(kLongName, nav.backButton()->text());
    nav.resize(kPhoneWidth, 480);
    QCoreApplication::processEvents();
    EXPECT_EQ(kPhoneWidth, nav.width());
    EXPECT_EQ(QStringLiteral("Back"), nav.backButton()->text());
    for (QToolButton* button : {nav.backButton(), nav.rightButton()})
        EXPECT_GE(button->height(), kTouchTarget);
}

TEST(ElidedLabel, ShowsWhatFitsAndAsksForLittle) {
    QWidget box;
    ElidedLabel label(kLongName, &box);
    EXPECT_EQ(kLongName, label.text()) << "not yet shown: the whole text";
    label.resize(100, 20);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Both ends show, the ellipsis stands for the middle.
    const QString shown = label.text();
    const qsizetype cut = shown.indexOf(u'\u2026');
    ASSERT_GT(cut, 0) << shown.toStdString();
    ASSERT_LT(cut, shown.size() - 1) << shown.toStdString();
    EXPECT_TRUE(kLongName.startsWith(shown.left(cut))) << shown.toStdString();
    EXPECT_TRUE(kLongName.endsWith(shown.mid(cut + 1))) << shown.toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), label.contentsRect().width());
    EXPECT_EQ(kLongName, label.fullText());
    EXPECT_EQ(kLongName, label.toolTip());
    EXPECT_LT(label.minimumSizeHint().width(), 50);
    EXPECT_GT(label.sizeHint().width(), 100);

    // Given the width it asks for, the text is whole.
    label.resize(label.sizeHint());
    EXPECT_EQ(kLongName, label.text());
    EXPECT_TRUE(label.toolTip().isEmpty());
    label.resize(100, 20);
    label.setText(QStringLiteral("Den"));
    EXPECT_EQ(QStringLiteral("Den"), label.text());
}

TEST(Alert, AnswersGoToTheHandlerOnceWithTheTag) {
    AlertSpec spec;
    spec.title = QStringLiteral("Network Error");
    spec.message =
        QStringLiteral("Office cannot be reached with the current network configuration.");
    spec.buttonTitles = {QStringLiteral("OK"), QStringLiteral("Learn More")};
    spec.cancelButtonIndex = 0;
    spec.defaultButtonIndex = 1;
    spec.tag = 7;
    std::vector<std::pair<int, int>> answers;  // (tag, button)
    QPointer<Alert> alert = Alert::show(
        spec, [&](const Alert& a, int button) { answers.emplace_back(a.tag(), button); });
    ASSERT_EQ(1, Alert::visibleAlerts().size());
    EXPECT_EQ(QStringLiteral("Network Error"), Alert::visibleAlerts().front()->spec().title);
    EXPECT_TRUE(alert->button(1)->isDefault());

    QTest::mouseClick(alert->button(1), Qt::LeftButton);
    alert->answer(0);  // already answered: ignored
    EXPECT_EQ((std::vector<std::pair<int, int>>{{7, 1}}), answers);
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    flushDeletes();
    EXPECT_TRUE(alert.isNull());
}

TEST(Alert, EscapeAnswersTheCancelButtonOnly) {
    std::vector<int> answers;
    AlertSpec withCancel;
    withCancel.buttonTitles = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    withCancel.cancelButtonIndex = 1;
    withCancel.style = AlertSpec::Style::ActionSheet;
    withCancel.destructiveButtonIndex = 0;
    Alert* sheet =
        Alert::show(withCancel, [&](const Alert&, int button) { answers.push_back(button); });
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(std::vector<int>{1}, answers);

    AlertSpec noCancel;
    noCancel.buttonTitles = {QStringLiteral("OK")};
    Alert* alert =
        Alert::show(noCancel, [&](const Alert&, int button) { answers.push_back(button); });
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_EQ(1, Alert::visibleAlerts().size());  // still waiting for its one button
    alert->answer(5);                             // no such button
    EXPECT_EQ(1, Alert::visibleAlerts().size());
    Alert::visibleAlerts().front()->answer(0);
    EXPECT_EQ((std::vector<int>{1, 0}), answers);
    flushDeletes();
}

TEST(Alert, HandlerMayShowTheNextAlert) {
    AlertSpec first;
    first.buttonTitles = {QStringLiteral("Next")};
    AlertSpec second;
    second.title = QStringLiteral("Second");
    second.buttonTitles = {QStringLiteral("OK")};
    Alert::show(first, [&](const Alert&, int) { Alert::show(second); });
    Alert::visibleAlerts().front()->answer(0);
    ASSERT_EQ(1, Alert::visibleAlerts().size());
    EXPECT_EQ(QStringLiteral("Second"), Alert::visibleAlerts().front()->spec().title);
    Alert::visibleAlerts().front()->answer(0);
    flushDeletes();
}

// An alert is drawn inside the window it is shown over and fits it: a short notice is a small box
// inside it; a message taller than the window scrolls above the buttons, which stay whole inside
// the window; when the window changes size the alert fits again.
TEST(Alert, IsASheetThatFitsTheWindowItIsShownOver) {
    QWidget window;
    window.resize(kPhoneWidth, 568);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto expectInside = [&](const Alert& alert) {
        EXPECT_EQ(&window, alert.window()) << "a window of its own";
        EXPECT_EQ(&window, alert.hostWindow());
        EXPECT_TRUE(alert.isVisible());
        const QRect inside = window.rect().adjusted(Alert::kMargin, Alert::kMargin, -Alert::kMargin,
                                                    -Alert::kMargin);
        EXPECT_TRUE(inside.contains(QRect(alert.mapTo(&window, QPoint()), alert.size())));
        for (int i = 0; QPushButton* button = alert.button(i); ++i)
            EXPECT_TRUE(inside.contains(QRect(button->mapTo(&window, QPoint()), button->size())));
    };

    Alert* small = Alert::show(AlertSpec::notice(QStringLiteral("Network Error"),
                                                 QStringLiteral("Office cannot be reached.")),
                               {}, &window);
    expectInside(*small);
    EXPECT_LT(small->height(), 200);
    EXPECT_EQ(0, small->textArea()->verticalScrollBar()->maximum()) << "nothing to scroll";
    small->answer(0);

    QStringList lines;
    for (int i = 1; i <= 60; ++i) lines << QStringLiteral("Line %1 of a long message.").arg(i);
    Alert* tall = Alert::show(
        AlertSpec::notice(QStringLiteral("Security Warning!"), lines.join(QLatin1Char('\n'))), {},
        &window);
    expectInside(*tall);
    EXPECT_GT(tall->height(), 400) << "a long message takes the window's height";
    EXPECT_GT(tall->textArea()->verticalScrollBar()->maximum(), 0) << "and scrolls";

    window.resize(kPhoneWidth, 400);
    QCoreApplication::processEvents();
    expectInside(*tall);
    EXPECT_GT(tall->height(), 300);
    tall->answer(0);
    flushDeletes();
}

// While an alert is up, what is under it takes no click and no key: a click lands on the cover,
// Escape and the window's own shortcut for it answer the alert only, Tab goes round its buttons.
// The focus is in the alert while it shows and goes back to the field that had it.
TEST(Alert, TakesTheWindowsInputWhileUpAndGivesTheFocusBack) {
    QWidget window;
    window.resize(kPhoneWidth, 568);
    auto* field = new QLineEdit(&window);
    auto* under = new QPushButton(QStringLiteral("Under"), &window);
    under->setGeometry(0, 250, kPhoneWidth, 60);
    int clicks = 0;
    QObject::connect(under, &QPushButton::clicked, [&] { ++clicks; });
    int backs = 0;
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(back, &QShortcut::activated, [&] { ++backs; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    std::vector<int> answers;
    AlertSpec spec;
    spec.title = QStringLiteral("Security Warning!");
    spec.buttonTitles = {QStringLiteral("Save"), QStringLiteral("Abort")};
    spec.cancelButtonIndex = 1;
    Alert* alert = Alert::show(
        spec, [&](const Alert&, int button) { answers.push_back(button); }, &window);
    EXPECT_TRUE(alert->isAncestorOf(QApplication::focusWidget()) ||
                alert == QApplication::focusWidget());
    QTest::mouseClick(window.childAt(under->geometry().center()), Qt::LeftButton);
    EXPECT_EQ(0, clicks) << "the button under the alert took a click";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(alert->isAncestorOf(QApplication::focusWidget())) << "Tab left the alert";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(std::vector<int>{1}, answers);
    EXPECT_EQ(0, backs) << "Escape also went back in the window under the alert";
    EXPECT_EQ(field, QApplication::focusWidget());
    flushDeletes();
    QTest::mouseClick(under, Qt::LeftButton);
    EXPECT_EQ(1, clicks);
}

// An alert shown before the application has a window waits for one, and one shown over a widget
// goes, unanswered, with it.
TEST(Alert, WaitsForTheWindowAndGoesWithItsWidget) {
    int answers = 0;
    Alert* early =
        Alert::show(AlertSpec::notice(QStringLiteral("Settings"), QStringLiteral("Kept.")),
                    [&](const Alert&, int) { ++answers; });
    EXPECT_EQ(nullptr, early->hostWindow());
    EXPECT_FALSE(early->isVisible());
    QWidget window;
    window.resize(kPhoneWidth, 568);
    window.show();
    Alert::setApplicationWindow(&window);
    EXPECT_EQ(&window, early->hostWindow());
    EXPECT_TRUE(early->isVisible());
    early->answer(0);
    EXPECT_EQ(1, answers);

    auto* screen = new QWidget(&window);
    QPointer<Alert> question = Alert::show(
        AlertSpec::notice({}, QStringLiteral("Save?")), [&](const Alert&, int) { ++answers; },
        screen);
    EXPECT_EQ(&window, question->hostWindow());
    delete screen;
    EXPECT_TRUE(question.isNull());
    EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
    EXPECT_EQ(1, answers);
    Alert::setApplicationWindow(nullptr);
    flushDeletes();
}

namespace {

std::vector<TableSection> settingsSections() {
    TableRow name;
    name.kind = TableRow::Kind::TextField;
    name.placeholder = QStringLiteral("Description");
    TableRow address;
    address.text = QStringLiteral("Address");
    address.detailText = QStringLiteral("10.0.0.5");
    address.accessory = TableRow::Accessory::DisclosureIndicator;
    TableRow server;
    server.text = QStringLiteral("Office");
    server.accessory = TableRow::Accessory::DetailDisclosureButton;
    TableRow discovery;
    discovery.kind = TableRow::Kind::Switch;
    discovery.text = QStringLiteral("Auto-Discovery");
    discovery.switchOn = true;
    TableRow password;
    password.kind = TableRow::Kind::TextField;
    password.secureTextEntry = true;
    return {
        {QString(), QString(), {name, address}},
        {QStringLiteral("Discovered Servers"),
         QStringLiteral("Requires the companion program."),
         {server, discovery, password}},
    };
}

}  // namespace

TEST(GroupedTable, TapsSwitchesAndEditsReachTheirCallbacks) {
    GroupedTable table;
    table.setSections(settingsSections());
    std::vector<IndexPath> taps;
    std::vector<IndexPath> accessoryTaps;
    std::vector<std::pair<IndexPath, bool>> switches;
    std::vector<QString> edits;
    table.onRowTapped([&](IndexPath p) { taps.push_back(p); });
    table.onAccessoryTapped([&](IndexPath p) { accessoryTaps.push_back(p); });
    table.onSwitchChanged([&](IndexPath p, bool on) { switches.emplace_back(p, on); });
    table.onTextChanged([&](IndexPath, const QString& text) { edits.push_back(text); });

    // Through the widgets, as a finger would.
    QTest::mouseClick(table.rowWidget({0, 1}), Qt::LeftButton);
    QTest::mouseClick(table.rowWidget({1, 0})->findChild<QToolButton*>(), Qt::LeftButton);
    QTest::mouseClick(table.rowWidget({1, 0}), Qt::LeftButton);
    table.rowWidget({1, 1})->findChild<QCheckBox*>()->click();
    QTest::keyClicks(table.rowWidget({0, 0})->findChild<QLineEdit*>(), QStringLiteral("ab"));
    EXPECT_EQ((std::vector<IndexPath>{{0, 1}, {1, 0}}), taps);
    EXPECT_EQ((std::vector<IndexPath>{{1, 0}}), accessoryTaps);
    ASSERT_EQ(1u, switches.size());
    EXPECT_EQ((IndexPath{1, 1}), switches[0].first);
    EXPECT_FALSE(switches[0].second);
    EXPECT_EQ((std::vector<QString>{QStringLiteral("a"), QStringLiteral("ab")}), edits);

    // The sections hold what is shown.
    EXPECT_FALSE(table.row({1, 1})->switchOn);
    EXPECT_EQ(QStringLiteral("ab"), table.row({0, 0})->fieldText);
    table.editText({1, 2}, QStringLiteral("secret"));
    EXPECT_EQ(QStringLiteral("secret"), table.row({1, 2})->fieldText);
    EXPECT_EQ(QLineEdit::Password, table.rowWidget({1, 2})->findChild<QLineEdit*>()->echoMode());

    // Switch and field rows are not taps; rows outside the table are ignored.
    table.tapRow({1, 1});
    table.tapRow({0, 0});
    table.tapRow({5, 0});
    table.tapAccessory({0, 1});  // a disclosure indicator is not a button
    EXPECT_EQ(2u, taps.size());
    EXPECT_EQ(1u, accessoryTaps.size());
}

TEST(GroupedTable, HeadersFootersAndRowUpdates) {
    GroupedTable table;
    table.setSections(settingsSections());
    QStringList texts;
    for (QLabel* label : table.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Discovered Servers")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Requires the companion program.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("10.0.0.5")));

    // A tap handler may replace the row it came from, or the whole table.
    TableRow renamed = *table.row({1, 0});
    renamed.text = QStringLiteral("Office (offline)");
    int taps = 0;
    table.onRowTapped([&](IndexPath p) {
        ++taps;
        if (p.section == 1)
            table.updateRow(p, renamed);
        else
            table.setSections(settingsSections());
    });
    QTest::mouseClick(table.rowWidget({1, 0}), Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(QStringLiteral("Office (offline)"), table.row({1, 0})->text);
    EXPECT_EQ(QStringLiteral("Office (offline)"),
              table.rowWidget({1, 0})->findChild<QLabel*>()->text());
    QTest::mouseClick(table.rowWidget({0, 1}), Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(QStringLiteral("Office"), table.row({1, 0})->text);
    EXPECT_EQ(2, taps);
}

TEST(GroupedTable, LongTextsElideInsteadOfWideningTheTable) {
    std::vector<TableSection> sections = settingsSections();
    TableRow& address = sections[0].rows[1];
    address.detailText = QStringLiteral("reception-pc.second-floor.branch1.example.com:3389");
    sections[1].rows[0].text = kLongName;
    sections[0].rows[0].fieldText = kLongName;
    GroupedTable table;
    table.setSections(sections);
    table.resize(kPhoneWidth, 480);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    EXPECT_LE(table.minimumSizeHint().width(), kPhoneWidth);
    for (QLabel* label : table.findChildren<QLabel*>()) {
        if (label->wordWrap())
            continue;
        // Nothing runs past the table's right edge, and no text is cut by its label.
        EXPECT_LE(label->mapTo(&table, QPoint(label->width(), 0)).x(), kPhoneWidth)
            << label->text().toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width())
            << label->text().toStdString();
    }
    // The row's title stays whole; the address gives way.
    QWidget* addressRow = table.rowWidget({0, 1});
    auto* title = addressRow->findChild<ElidedLabel*>(QStringLiteral("rowText"));
    auto* detail = addressRow->findChild<ElidedLabel*>(QStringLiteral("rowDetail"));
    ASSERT_TRUE(title && detail);
    EXPECT_EQ(QStringLiteral("Address"), title->text());
    EXPECT_TRUE(detail->text().contains(u'\u2026')) << detail->text().toStdString();
    // A long field shows its beginning.
    EXPECT_EQ(0, table.rowWidget({0, 0})->findChild<QLineEdit*>()->cursorPosition());
}

namespace {

// A settings screen taller than a 320 x 568 phone: a slider and a switch on top, then rows.
std::vector<TableSection> tallSections() {
    TableRow slider;
    slider.kind = TableRow::Kind::Slider;
    slider.text = QStringLiteral("Preset");
    slider.sliderMaximum = 8;
    slider.sliderValue = 2;
    TableRow toggle;
    toggle.kind = TableRow::Kind::Switch;
    toggle.text = QStringLiteral("Cursor Momentum");
    TableSection top{QString(), QString(), {slider, toggle}};
    TableSection rows;
    for (int i = 0; i < 40; ++i) {
        TableRow row;
        row.text = QStringLiteral("Row %1").arg(i);
        row.accessory = TableRow::Accessory::DisclosureIndicator;
        rows.rows.push_back(row);
    }
    return {top, rows};
}

}  // namespace

// On a phone the settings scroll by finger, as a phone's table does, while a tap still taps a row
// or a switch and a drag across a slider still moves it.
TEST(GroupedTable, AFingerScrollsItAndStillTapsAndSlides) {
    QWidget window;
    auto* table = new GroupedTable(&window);
    table->setSections(tallSections());
    std::vector<IndexPath> taps;
    table->onRowTapped([&](IndexPath p) { taps.push_back(p); });
    window.resize(320, 568);
    table->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* area = table->findChild<QScrollArea*>();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "taller than the phone";

    // The slider follows a finger across it.
    auto* slider = table->rowWidget({0, 0})->findChild<QSlider*>();
    const QPoint handle =
        slider->mapTo(&window, QPoint(slider->width() * 2 / 8, slider->height() / 2));
    stroke(&window, handle, QPoint(slider->width() / 2, 0), 8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->value() > 4; }, 3000)) << slider->value();
    EXPECT_EQ(0, bar->value()) << "a drag across does not scroll";

    // A tap toggles the switch.
    auto* toggle = table->rowWidget({0, 1})->findChild<QCheckBox*>();
    const QPoint onSwitch = toggle->mapTo(&window, toggle->rect().center());
    stroke(&window, onSwitch, QPoint(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toggle->isChecked(); }, 3000));

    // A drag up scrolls, whether it starts on the switch or on a row, and neither is tapped.
    stroke(&window, onSwitch, QPoint(0, -150), 8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > 50; }, 3000)) << bar->value();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QScroller::scroller(area->viewport())->state() == QScroller::Inactive; },
        5000));
    const int scrolled = bar->value();
    stroke(&window, QPoint(160, 450), QPoint(0, -150), 8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > scrolled + 50; }, 3000))
        << bar->value();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QScroller::scroller(area->viewport())->state() == QScroller::Inactive; },
        5000));
    EXPECT_TRUE(toggle->isChecked()) << "a scroll is no tap on the switch";
    EXPECT_TRUE(taps.empty()) << "nor on a row";

    // A flick flies on; a touch stops it and taps nothing.
    stroke(&window, QPoint(160, 500), QPoint(0, -240), 4, pellam::test::Lift::Flying);
    QScroller* scroller = QScroller::scroller(area->viewport());
    ASSERT_EQ(QScroller::Scrolling, scroller->state());
    stroke(&window, QPoint(160, 300), QPoint(), 0);
    EXPECT_NE(QScroller::Scrolling, scroller->state());
    const int stopped = bar->value();
    QTest::qWait(100);
    EXPECT_EQ(stopped, bar->value());
    EXPECT_TRUE(taps.empty()) << "the touch that stopped it";

    // A tap on a row taps it.
    QWidget* row = table->rowWidget({1, 10});
    const QPoint onRow = row->mapTo(&window, row->rect().center());
    ASSERT_TRUE(window.rect().contains(onRow));
    stroke(&window, onRow, QPoint(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !taps.empty(); }, 3000));
    EXPECT_EQ((std::vector<IndexPath>{{1, 10}}), taps);
}

// A phone's keyboard takes the lower part of the screen and the shell makes the window shorter:
// the field being edited, low on its screen, scrolls into what is left of the table.
TEST(GroupedTable, TheFieldBeingEditedStaysInSightWhenTheTableGetsShorter) {
    std::vector<TableSection> sections = settingsSections();
    TableRow host;
    host.kind = TableRow::Kind::TextField;
    host.placeholder = QStringLiteral("Host");
    sections.push_back({QStringLiteral("SSH Proxy"), QString(), {host}});
    QWidget window;
    auto* table = new GroupedTable(&window);
    table->setSections(sections);
    window.resize(320, 568);
    table->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* viewport = table->findChild<QScrollArea*>()->viewport();
    QLineEdit* field = table->rowWidget({2, 0})->findChild<QLineEdit*>();
    const auto inSight = [&] {
        return viewport->rect().contains(QRect(field->mapTo(viewport, QPoint()), field->size()));
    };
    table->tapRow({2, 0});
    ASSERT_TRUE(field->hasFocus());
    ASSERT_TRUE(inSight());
    ASSERT_GT(field->mapTo(viewport, QPoint()).y(), 200) << "low on its screen";

    table->resize(320, 200);  // the keyboard came
    EXPECT_TRUE(QTest::qWaitFor(inSight, 3000));
}
