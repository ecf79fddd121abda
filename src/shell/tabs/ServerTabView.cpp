/*
 * Puts one server tab's list on screen as Qt widgets and keeps it in step with the tab through the
 * ServerTabDisplay calls. Sections live in m_sections in shown order, each holding a box widget,
 * an optional header and its RowWidgets, and a row's IndexPath is found by its place there
 * (pathOf). Row taps, swipes, keys and accessory clicks go back to the tab. Row changes are made
 * one at a time; once no begin/end batch is open, the shown counts are checked against the tab and
 * any mismatch rebuilds everything. Settings and options screens are pushed on the
 * NavigationStack, asking first before unsaved edits on the screens they would replace are lost.
 */
#include "shell/tabs/ServerTabView.h"

#include <cstdlib>

#include <QApplication>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

#include "core/store/ServerInfo.h"
#include "platform/system/Localize.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/FingerScroll.h"
#include "platform/widgets/TouchTarget.h"
#include "shell/base/ShellServices.h"
#include "shell/tabs/ServerTab.h"

namespace pellam {

using platform::ElidedLabel;
using platform::IndexPath;
using platform::kTouchTarget;
using Accessory = platform::TableRow::Accessory;

namespace {

// The width of the touch area at the right end of a row of section 0 that acts as the
// accessory button.
constexpr int kEditButtonWidth = 89;
// How far a finger moves to the left before the move is a swipe.
constexpr int kSwipeDistance = 30;

// Asked before a launch URL's computer takes the place of one the user is adding and has changed.
constexpr const char* kReplaceUnsavedTitle = "Replace New Computer?";
// %1 is filled with the name of the request's server before the alert is shown.
constexpr const char* kReplaceUnsavedText =
    "A link opened the settings of %1. The computer you are adding has changes that are not "
    "saved, and they are lost if its settings make way.";

// Runs the English text through the platform's translation lookup; every alert string passes
// through here.
QString localized(const char* text) {
    return platform::localizedString(QString::fromUtf8(text));
}

}  // namespace

// One shown row: an elided name, a Delete button (hidden until a swipe or context menu reveals it)
// and an accessory button in the same place. It holds no path of its own; each handler asks the
// view for its current path, so rows shift correctly as others are inserted or deleted, and a row
// already taken out of m_sections does nothing.
class ServerTabView::RowWidget : public QFrame {
public:
    explicit RowWidget(ServerTabView& view) : QFrame(&view), m_view(view) {
        setObjectName(QStringLiteral("serverRow"));
        setAttribute(Qt::WA_StyledBackground);
        // The keyboard walks the rows; Enter acts as a tap on the row.
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(52);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 0, 12, 0);
        layout->setSpacing(10);
        // A long name is elided; the list never scrolls sideways.
        m_text = new ElidedLabel({}, this);
        m_text->setObjectName(QStringLiteral("serverName"));
        layout->addWidget(m_text, 1);
        m_delete = new QPushButton(QStringLiteral("Delete"), this);
        m_delete->setObjectName(QStringLiteral("deleteButton"));
        m_delete->setMinimumSize(kTouchTarget, kTouchTarget);
        m_delete->hide();
        layout->addWidget(m_delete);
        // A finger's square, whatever the accessory's picture.
        m_accessory = new QToolButton(this);
        m_accessory->setObjectName(QStringLiteral("accessory"));
        m_accessory->setFixedSize(kTouchTarget, kTouchTarget);
        layout->addWidget(m_accessory);
        // The Delete button asks the tab to commit the deletion; the tab, not this widget, then
        // calls deleteRow.
        connect(m_delete, &QPushButton::clicked, this, [this] {
            if (auto path = m_view.pathOf(this))
                m_view.m_tab.commitDelete(*path);
        });
        connect(m_accessory, &QToolButton::clicked, this, [this] {
            if (auto path = m_view.pathOf(this))
                m_view.tapAccessory(*path);
        });
    }

    // Applies the tab's row model in place; it is used when a row is built and again by updateRow.
    void present(const ServerRow& row) {
        m_text->setText(row.text);
        m_text->setStyleSheet(QStringLiteral("color: %1;").arg(row.textColor.name()));
        // Only the detail button is enabled, so it alone can reach tapAccessory; the disclosure
        // chevron and the empty kind are shown disabled.
        switch (row.accessory) {
            case Accessory::DetailDisclosureButton:
                m_accessory->setProperty("kind", QStringLiteral("detail"));
                m_accessory->setText(QStringLiteral("i"));
                m_accessory->setEnabled(true);
                break;
            case Accessory::DisclosureIndicator:
                m_accessory->setProperty("kind", QStringLiteral("disclosure"));
                m_accessory->setText(QStringLiteral("\u203A"));
                m_accessory->setEnabled(false);
                break;
            default:
                m_accessory->setProperty("kind", QString());
                m_accessory->setText({});
                m_accessory->setEnabled(false);
                break;
        }
        // The "kind" dynamic property changed, so the style is unpolished and polished again to
        // make style sheet selectors on it take effect.
        m_accessory->style()->unpolish(m_accessory);
        m_accessory->style()->polish(m_accessory);
    }

    QString text() const { return m_text->fullText(); }
    QPushButton* deleteButton() const { return m_delete; }
    // Delete and the accessory share the row's right end: showing one hides the other.
    void setDeleteShown(bool shown) {
        m_delete->setVisible(shown);
        m_accessory->setVisible(!shown);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        m_pressedAt = event->position().toPoint();
        QFrame::mousePressEvent(event);
    }

    // A swipe to the left along the row, or a tap inside. The list's own release, far away, when
    // it takes the press for a scroll is neither.
    void mouseReleaseEvent(QMouseEvent* event) override {
        QFrame::mouseReleaseEvent(event);
        // The base handler runs first; only the left button goes on to count as a swipe or tap.
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint at = event->position().toPoint();
        auto path = m_view.pathOf(this);
        if (!path)
            return;
        const QPoint travel = m_pressedAt - at;
        // travel is press minus release, so a positive x is a move to the left. Example: a press
        // at (200,20) released at (150,25) gives (50,-5): more than 30 to the left and within one
        // row height, so it is a swipe.
        if (travel.x() > kSwipeDistance && std::abs(travel.y()) < height()) {
            m_view.swipeRow(*path);
            return;
        }
        // A release outside the row is the end of a scroll, not a tap.
        if (!rect().contains(at))
            return;
        // While Delete is revealed, a tap only hides it again.
        if (m_delete->isVisible()) {
            setDeleteShown(false);
            return;
        }
        m_view.hideDeleteButtons();
        // In section 0 the right 89 pixels act as the edit button. Example: a row 400 wide sends a
        // tap at x 311 or more to tappedEditButton.
        if (path->section == 0 && at.x() >= width() - kEditButtonWidth)
            m_view.m_tab.tappedEditButton(path->row);
        else
            m_view.tapRow(*path);
    }

    void keyPressEvent(QKeyEvent* event) override {
        auto path = m_view.pathOf(this);
        // With a modifier other than the keypad one, or a row no longer in the list, the key goes
        // to QFrame as usual.
        if (!path || event->modifiers() & ~Qt::KeypadModifier)
            return QFrame::keyPressEvent(event);
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                m_view.tapRow(*path);
                break;
            case Qt::Key_Up:
                m_view.focusNextRow(*path, -1);
                break;
            case Qt::Key_Down:
                m_view.focusNextRow(*path, 1);
                break;
            default:
                return QFrame::keyPressEvent(event);
        }
    }

    // focusList and focusNextRow give the focus with OtherFocusReason; focusNextRow records its
    // path itself, while focusList leaves m_focusedPath as it was.
    void focusInEvent(QFocusEvent* event) override {
        QFrame::focusInEvent(event);
        // The user's choice of row (a click, Tab, an arrow) is kept; where the program or Qt
        // placed the focus, as pages come and go, is not.
        if (event->reason() == Qt::OtherFocusReason)
            return;
        if (auto path = m_view.pathOf(this))
            m_view.m_focusedPath = *path;
    }

    // A right click or context-menu key reveals Delete as a swipe would; the event is accepted so
    // it does not reach the parent.
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (auto path = m_view.pathOf(this))
            m_view.swipeRow(*path);
        event->accept();
    }

private:
    ServerTabView& m_view;
    ElidedLabel* m_text;
    QPushButton* m_delete;
    QToolButton* m_accessory;
    // The press position, compared with the release to tell a swipe from a tap.
    QPoint m_pressedAt;
};

ServerTabView::ServerTabView(ServerTab& tab, platform::NavigationStack& nav,
                             ShellServices& services, OptionsMaker makeOptions, QWidget* parent)
    : QWidget(parent),
      m_tab(tab),
      m_nav(nav),
      m_services(services),
      m_makeOptions(std::move(makeOptions)) {
    setObjectName(QStringLiteral("serverTab"));
    setAttribute(Qt::WA_StyledBackground);

    // The toolbar has three parts: the options side, the All/Online control, and an empty side.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tabToolbar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    // The control sits in the middle where the bar is wide enough: the button's side and the empty
    // side share what is left; on a narrow bar the empty side gives way.
    auto* left = new QWidget(bar);
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* options = new QToolButton(left);
    options->setObjectName(QStringLiteral("barButton"));
    options->setMinimumHeight(kTouchTarget);
    options->setText(QString::fromLatin1(ServerTab::kOptionsTitle));
    m_optionsButton = options;
    leftLayout->addWidget(options);
    leftLayout->addStretch(1);
    barLayout->addWidget(left, 1);
    m_segmentBox = new QWidget(bar);
    auto* segmentLayout = new QHBoxLayout(m_segmentBox);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    m_segment = new QButtonGroup(this);
    // The button ids 0 and 1 match the tab's segment indices, as segmentSelected and
    // segmentSelection use them.
    const char* segments[] = {"All", "Online"};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QToolButton(m_segmentBox);
        button->setObjectName(i == 0 ? QStringLiteral("segmentLeft")
                                     : QStringLiteral("segmentRight"));
        button->setText(QString::fromLatin1(segments[i]));
        button->setMinimumHeight(kTouchTarget);
        button->setCheckable(true);
        m_segment->addButton(button, i);
        segmentLayout->addWidget(button);
    }
    barLayout->addWidget(m_segmentBox);
    auto* right = new QWidget(bar);
    barLayout->addWidget(right, 1);
    // Polishing first lets the style sheet's font and padding count in sizeHint below.
    options->ensurePolished();
    // With Ignored width and equal stretch the two sides share the spare width equally, which
    // centres the control; only the left side has a minimum width, the options button's, so the
    // right side shrinks to zero first.
    for (QWidget* side : {left, right})
        side->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    left->setMinimumWidth(options->sizeHint().width());

    // Index 0 of the stack is always the scrolling list; a cover added later sits after it.
    m_listStack = new QStackedWidget(this);
    auto* scroll = new QScrollArea(m_listStack);
    scroll->setObjectName(QStringLiteral("serverList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    platform::FingerScroll::enable(scroll);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("listContent"));
    m_sectionsLayout = new QVBoxLayout(m_content);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(0);
    // The empty text is item 0 of the sections layout and the stretch stays last; sections are
    // inserted between them.
    m_emptyText = new QLabel(m_content);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);  // a reason why the list is empty takes a few lines
    m_sectionsLayout->addWidget(m_emptyText);
    m_sectionsLayout->addStretch(1);
    scroll->setWidget(m_content);
    m_listStack->addWidget(scroll);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_listStack, 1);

    connect(options, &QToolButton::clicked, this, [this] { m_tab.options(); });
    connect(m_segment, &QButtonGroup::idClicked, this,
            [this](int id) { m_tab.segmentSelected(id); });
    // The tab gets this display only once every widget exists, because the tab may call back at
    // once; the destructor clears it again.
    m_tab.setDisplay(this);
    // Sets the control's visibility and checked button from the tab before the first reload.
    updateSegment();
}

ServerTabView::~ServerTabView() {
    m_tab.setDisplay(nullptr);
}

void ServerTabView::updateSegment() {
    m_segmentBox->setVisible(m_tab.showsSegment());
    // A selection other than 0 or 1 has no button, and then the check marks are left as they were.
    if (QAbstractButton* b = m_segment->button(m_tab.segmentSelection()))
        b->setChecked(true);
}

void ServerTabView::setListCover(QWidget* cover) {
    m_listCover = cover;
    m_listStack->addWidget(cover);
}

void ServerTabView::setListCoverShown(bool shown) {
    // Without a cover nothing changes; hiding the cover means going back to index 0, the list.
    if (m_listCover)
        m_listStack->setCurrentIndex(shown ? m_listStack->indexOf(m_listCover) : 0);
}

bool ServerTabView::isListCoverShown() const {
    return m_listCover && m_listStack->currentWidget() == m_listCover;
}

void ServerTabView::updateEmptyText() {
    // With no sections at all, or only empty ones, the list counts as empty.
    bool empty = true;
    for (const Section& s : m_sections) empty = empty && s.rowWidgets.empty();
    m_emptyText->setText(m_tab.emptyListText());
    m_emptyText->setVisible(empty);
}

void ServerTabView::reloadData() {
    // Focus is checked before the rows are deleted, because deleting the focused widget moves the
    // focus elsewhere.
    const bool hadFocus = rowHasFocus();
    // Deleting a box also deletes its header, its rows and their buttons, as they are its
    // children.
    for (Section& s : m_sections) delete s.box;
    m_sections.clear();
    const int sections = m_tab.numberOfSections();
    for (int i = 0; i < sections; ++i) buildSection(i);
    updateSegment();
    updateEmptyText();
    if (hadFocus)
        focusList();
}

// Creates the section's box at the given place and fills it with the tab's rows; the caller must
// keep section within 0..shownSectionCount().
void ServerTabView::buildSection(int section) {
    Section s;
    s.box = new QWidget(m_content);
    auto* layout = new QVBoxLayout(s.box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString header = m_tab.titleForHeader(section);
    // An empty title means no header widget, and shownHeader then answers an empty string.
    if (!header.isEmpty()) {
        s.header = new ElidedLabel(header, s.box);
        s.header->setObjectName(QStringLiteral("sectionHeader"));
        layout->addWidget(s.header);
    }
    s.rows = new QVBoxLayout;
    s.rows->setSpacing(0);
    layout->addLayout(s.rows);
    // The empty text sits first; sections follow in order.
    m_sectionsLayout->insertWidget(1 + section, s.box);
    m_sections.insert(m_sections.begin() + section, std::move(s));
    const int rows = m_tab.numberOfRows(section);
    for (int r = 0; r < rows; ++r) {
        RowWidget* row = buildRow({section, r});
        m_sections[static_cast<size_t>(section)].rows->addWidget(row);
        m_sections[static_cast<size_t>(section)].rowWidgets.push_back(row);
    }
}

ServerTabView::RowWidget* ServerTabView::buildRow(IndexPath path) {
    auto* row = new RowWidget(*this);
    row->present(m_tab.rowAt(path));
    return row;
}

// A linear search over every shown row; a row removed by deleteRow and not yet destroyed is
// absent, so it yields nullopt.
std::optional<IndexPath> ServerTabView::pathOf(const RowWidget* row) const {
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const auto& rows = m_sections[s].rowWidgets;
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r] == row)
                return IndexPath{static_cast<int>(s), static_cast<int>(r)};
    }
    return std::nullopt;
}

void ServerTabView::beginUpdates() {
    // Batches may nest; only the outermost endUpdates checks the rows.
    ++m_updateDepth;
}

void ServerTabView::endUpdates() {
    // An endUpdates without a matching begin is ignored, so the depth never goes below zero.
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        checkShownRows();
}

// Row-level changes are applied as they come; once no batch is open, what is shown must match
// what the tab counts, and a list that drifted is shown afresh.
void ServerTabView::checkShownRows() {
    // The empty text is refreshed even inside a batch.
    updateEmptyText();
    if (m_updateDepth > 0)
        return;
    // Only counts are compared, not contents. Example: the tab reporting 2 sections while 3 are
    // shown rebuilds everything.
    bool same = m_tab.numberOfSections() == shownSectionCount();
    for (int s = 0; same && s < shownSectionCount(); ++s)
        same = m_tab.numberOfRows(s) == shownRowCount(s);
    if (!same)
        reloadData();
}

void ServerTabView::insertSection(int section) {
    // An index outside 0..count, where count itself appends, rebuilds the whole list instead.
    if (section < 0 || section > shownSectionCount())
        return reloadData();
    buildSection(section);
    checkShownRows();
}

void ServerTabView::deleteSection(int section) {
    if (section < 0 || section >= shownSectionCount())
        return reloadData();
    // Deleting the box removes its rows with it.
    delete m_sections[static_cast<size_t>(section)].box;
    m_sections.erase(m_sections.begin() + section);
    checkShownRows();
}

void ServerTabView::insertRow(IndexPath path) {
    // path.row may equal the row count, which appends; any other out-of-range path rebuilds the
    // list.
    if (path.section < 0 || path.section >= shownSectionCount() || path.row < 0 ||
        path.row > shownRowCount(path.section))
        return reloadData();
    Section& s = m_sections[static_cast<size_t>(path.section)];
    RowWidget* row = buildRow(path);
    s.rows->insertWidget(path.row, row);
    s.rowWidgets.insert(s.rowWidgets.begin() + path.row, row);
    checkShownRows();
}

void ServerTabView::deleteRow(IndexPath path) {
    // A path that shows no row rebuilds the list.
    if (!rowWidget(path))
        return reloadData();
    Section& s = m_sections[static_cast<size_t>(path.section)];
    RowWidget* row = s.rowWidgets[static_cast<size_t>(path.row)];
    const bool hadFocus = rowHasFocus();
    s.rowWidgets.erase(s.rowWidgets.begin() + path.row);
    // Later: the row's own Delete button may be what led here.
    row->hide();
    row->deleteLater();
    checkShownRows();
    // The focus is restored only if a row had it before the removal.
    if (hadFocus)
        focusList();  // the row that took its place, or the one before
}

void ServerTabView::updateRow(IndexPath path) {
    // A path outside the shown rows is ignored here, without a rebuild.
    if (auto* row = static_cast<RowWidget*>(rowWidget(path)))
        row->present(m_tab.rowAt(path));
}

int ServerTabView::shownRowCount(int section) const {
    // Any out-of-range section reads as zero rows, which the focus walks rely on.
    if (section < 0 || section >= shownSectionCount())
        return 0;
    return static_cast<int>(m_sections[static_cast<size_t>(section)].rowWidgets.size());
}

QString ServerTabView::shownHeader(int section) const {
    if (section < 0 || section >= shownSectionCount())
        return {};
    const ElidedLabel* header = m_sections[static_cast<size_t>(section)].header;
    return header ? header->fullText() : QString();
}

QWidget* ServerTabView::rowWidget(IndexPath path) const {
    // shownRowCount already answers 0 for a bad section, so this one check covers both indices.
    if (path.row < 0 || path.row >= shownRowCount(path.section))
        return nullptr;
    return m_sections[static_cast<size_t>(path.section)].rowWidgets[static_cast<size_t>(path.row)];
}

QString ServerTabView::shownText(IndexPath path) const {
    auto* row = static_cast<RowWidget*>(rowWidget(path));
    return row ? row->text() : QString();
}

void ServerTabView::tapRow(IndexPath path) {
    // Only shown paths reach the tab.
    if (rowWidget(path))
        m_tab.didSelectRow(path);
}

void ServerTabView::tapAccessory(IndexPath path) {
    if (rowWidget(path))
        m_tab.accessoryButtonTapped(path);
}

bool ServerTabView::swipeRow(IndexPath path) {
    auto* row = static_cast<RowWidget*>(rowWidget(path));
    // The tab decides whether the row may be deleted; a refusal reveals nothing.
    if (!row || !m_tab.canDeleteRow(path))
        return false;
    // Any other revealed Delete is hidden first, so at most one row shows it after a swipe.
    hideDeleteButtons(row);
    row->setDeleteShown(true);
    return true;
}

QAbstractButton* ServerTabView::deleteButton(IndexPath path) const {
    auto* row = static_cast<RowWidget*>(rowWidget(path));
    return row ? row->deleteButton() : nullptr;
}

void ServerTabView::hideDeleteButtons(const RowWidget* except) {
    for (Section& s : m_sections)
        for (RowWidget* row : s.rowWidgets)
            if (row != except)
                row->setDeleteShown(false);
}

bool ServerTabView::rowHasFocus() const {
    // A row counts as focused when the focus is on it or on one of its buttons.
    const QWidget* focused = QApplication::focusWidget();
    for (const Section& s : m_sections)
        for (const RowWidget* row : s.rowWidgets)
            if (row == focused || (focused && row->isAncestorOf(focused)))
                return true;
    return false;
}

void ServerTabView::focusList() {
    // The row that had the focus last, or the nearest one before it.
    for (int s = std::min(m_focusedPath.section, shownSectionCount() - 1); s >= 0; --s) {
        const int rows = shownRowCount(s);
        if (rows == 0)
            continue;
        const int row =
            s == m_focusedPath.section ? std::min(m_focusedPath.row, rows - 1) : rows - 1;
        rowWidget({s, row})->setFocus(Qt::OtherFocusReason);
        return;
    }
    // If nothing at or before the remembered section has rows, the first row of the first
    // non-empty section is used; with no rows at all, the focus is left where it is.
    for (int s = 0; s < shownSectionCount(); ++s)
        if (shownRowCount(s) > 0) {
            rowWidget({s, 0})->setFocus(Qt::OtherFocusReason);
            return;
        }
}

// Walks step rows at a time and skips empty sections. Example: from {0,last} going down, an empty
// section 1 is passed and the focus lands on {2,0}.
void ServerTabView::focusNextRow(IndexPath from, int step) {
    int s = from.section;
    int r = from.row + step;
    while (s >= 0 && s < shownSectionCount()) {
        if (r >= 0 && r < shownRowCount(s)) {
            m_focusedPath = {s, r};
            rowWidget(m_focusedPath)->setFocus(Qt::OtherFocusReason);
            return;
        }
        s += step;
        // When moving up into a section, its last row is used; past either end shownRowCount gives
        // 0 and the loop stops, so the focus does not wrap around.
        r = step > 0 ? 0 : shownRowCount(s) - 1;
    }
}

QAbstractButton* ServerTabView::segmentButton(int index) const {
    return m_segment->button(index);
}

void ServerTabView::openServerView(const ServerViewRequest& request) {
    // Without a settings factory nothing is opened.
    if (!m_services.serverViews)
        return;
    bool edited = false;
    // Only the screens that would be replaced are checked: from placeFor to the top. When the
    // request replaces nothing, placeFor is the stack's count, so the loop is empty and no
    // question is asked.
    for (int i = placeFor(request); i < m_nav.count(); ++i)
        edited = edited || m_services.serverViews->hasUserEdits(m_nav.screenAt(i));
    if (!edited) {
        showServerView(request);
        return;
    }
    // What the user has typed for the computer being added is not dropped without asking.
    platform::AlertSpec question;
    question.title = localized(kReplaceUnsavedTitle);
    question.message = localized(kReplaceUnsavedText).arg(request.server->name());
    question.buttonTitles = {localized("Keep Editing"), localized("Replace")};
    // Keep Editing is both cancel and default, so dismissing the alert keeps the user's edits;
    // only Replace, index 1, opens the new screen.
    question.cancelButtonIndex = 0;
    question.defaultButtonIndex = 0;
    question.destructiveButtonIndex = 1;
    platform::Alert::show(
        question,
        [this, request](const platform::Alert&, int button) {
            if (button == 1)
                showServerView(request);
        },
        this);
}

int ServerTabView::placeFor(const ServerViewRequest& request) const {
    // Index 0 is skipped because the root of the stack is this view. The first screen showing an
    // unsaved server marks where replacement starts; a request that does not replace goes on top.
    for (int i = 1; request.replacesUnsaved && i < m_nav.count(); ++i) {
        if (m_services.serverViews->showsUnsavedServer(m_nav.screenAt(i)))
            return i;
    }
    return m_nav.count();
}

void ServerTabView::showServerView(const ServerViewRequest& request) {
    QWidget* screen = m_services.serverViews->createServerView(request, m_nav);
    // A factory that builds no screen leaves the stack alone.
    if (!screen)
        return;
    // The screen's back button shows the request's title, or the tab's title when the request
    // gives none.
    m_nav.setBackButtonTitle(
        this, request.backButtonTitle.isEmpty() ? m_tab.title() : request.backButtonTitle);
    m_nav.replace(placeFor(request), screen, request.title);
}

void ServerTabView::openOptions() {
    // An empty maker, or one that returns null, opens nothing.
    if (QWidget* screen = m_makeOptions ? m_makeOptions() : nullptr) {
        // The options screen gets an empty back-button title.
        m_nav.setBackButtonTitle(this, {});
        m_nav.push(screen, QString::fromLatin1(ServerTab::kOptionsTitle));
    }
}

void ServerTabView::screenWillAppear() {
    // Without a check, every appearance event is handled.
    if (m_isOnScreen && !m_isOnScreen())
        return;
    // A row left with Delete revealed is closed whenever the list comes back.
    hideDeleteButtons();
    m_tab.viewWillAppear();
}

void ServerTabView::screenDidAppear() {
    if (m_isOnScreen && !m_isOnScreen())
        return;
    // While a cover is shown, the focus is not pulled back to the list rows.
    if (!isListCoverShown())
        focusList();
    // The first appearance builds the view, which acts on a waiting launch URL; it may push a
    // screen, so it comes once this screen is fully on top.
    m_tab.viewDidAppear();
    // loadView runs only once, on the first appearance that passes the on-screen check.
    if (!m_loaded) {
        m_loaded = true;
        m_tab.loadView();
    }
}

void ServerTabView::screenDidDisappear() {
    m_tab.viewDidDisappear();
}

}  // namespace pellam
