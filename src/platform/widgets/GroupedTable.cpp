/*
 * Builds a scrollable, centred column of grouped rows from TableSection data and keeps the widgets
 * and the data in step. setSections stores the sections, and rebuild throws away the whole content
 * widget and makes, for each section, a header, a framed box of rows and a footer. buildRow makes
 * one RowFrame per row with its control. m_rowWidgets mirrors m_sections index for index, so
 * rowWidget, updateRow and the tap and set helpers can find the widget for an IndexPath. Control
 * signals write their values back into m_sections before calling the registered callbacks, so
 * sections() reads what is on screen.
 */
#include "platform/widgets/GroupedTable.h"

#include <algorithm>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/ElidedLineEdit.h"
#include "platform/widgets/FingerScroll.h"
#include "platform/widgets/TouchTarget.h"

namespace pellam::platform {

namespace {

// Every row is at least a finger's height; the rest of the look is the application's style sheet,
// which finds the parts by their object names (groupedTable, groupedSection, groupedRow, ...).
constexpr int kRowHeight = kTouchTarget;
// Where a row's field or slider begins, so that they line up down the table.
constexpr int kTitleColumn = 110;
// On a wide window the table stays a readable column in the middle.
constexpr int kMaxContentWidth = 640;

// One row: a press and release inside it is a tap; a row that answers taps is highlighted while
// pressed.
class RowFrame : public QFrame {
public:
    // tapped runs on every left-button release inside the frame, even on rows that are not
    // tappable; tapRow decides whether anything follows.
    RowFrame(std::function<void()> tapped, QWidget* parent)
        : QFrame(parent), m_tapped(std::move(tapped)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            setPressed(true);
        QFrame::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        setPressed(false);
        // Any release clears the highlight, but a finger that slid off the row before lifting is
        // not a tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_tapped();
        QFrame::mouseReleaseEvent(event);
    }

private:
    // Only rows marked tappable are highlighted, and an unchanged state is skipped. Unpolish and
    // polish make the style sheet read the changed dynamic property again; without them the look
    // would not follow the property.
    void setPressed(bool pressed) {
        if (!property("tappable").toBool() || property("pressed").toBool() == pressed)
            return;
        setProperty("pressed", pressed);
        style()->unpolish(this);
        style()->polish(this);
    }

    std::function<void()> m_tapped;
};

// A switch: the style sheet draws its track and knob; the whole widget, a finger high, answers a
// touch, not only the drawing.
class TableSwitch : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // The whole widget counts as the switch's hit area, so a touch anywhere in it toggles the
    // switch.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Label can be ElidedLabel, which is built with the same text and parent arguments. The object
// name is what the style sheet selects on.
template <typename Label = QLabel>
Label* label(const QString& text, const char* name, QWidget* parent) {
    auto* label = new Label(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

}  // namespace

// The rebuild at the end installs an empty content widget, so m_scroll->widget() is set from then
// on.
GroupedTable::GroupedTable(QWidget* parent) : QWidget(parent), m_scroll(new QScrollArea(this)) {
    setObjectName(QStringLiteral("groupedTable"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FingerScroll::enable(m_scroll);
    // The viewport is watched here; each content widget is watched from rebuild.
    m_scroll->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    rebuild();
}

bool GroupedTable::eventFilter(QObject* watched, QEvent* event) {
    // The rows move when the room changes, and again when the content is laid out anew for it
    // (a scroll bar that comes takes width, and wrapped texts grow).
    if ((watched == m_scroll->viewport() || watched == m_scroll->widget()) &&
        event->type() == QEvent::Resize) {
        // The call is queued so it runs after the layouts have settled for the new size. With this
        // as the context, it is dropped if the table is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                QWidget* content = m_scroll->widget();
                QWidget* focus = window()->focusWidget();
                // Nothing scrolls unless the focus lies inside this table's content.
                if (!focus || !content || !content->isAncestorOf(focus))
                    return;
                // The whole field, not only its text cursor (what ensureWidgetVisible keeps).
                const QRect field(focus->mapTo(content, QPoint()), focus->size());
                // The margin is half the field's height plus a quarter row around its centre. For
                // example, a 40-pixel field with a 44-pixel row gets a margin of 20 + 11 = 31, so
                // the field and 11 pixels beyond each edge stay in view.
                m_scroll->ensureVisible(field.center().x(), field.center().y(), 0,
                                        field.height() / 2 + kRowHeight / 4);
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// Every row widget is made anew, so widgets returned earlier by rowWidget are on their way out.
void GroupedTable::setSections(std::vector<TableSection> sections) {
    m_sections = std::move(sections);
    rebuild();
}

// Both indices are range-checked. Signal handlers captured their path when the row was built and
// may fire after setSections has left fewer rows, so they check it here.
bool GroupedTable::valid(IndexPath path) const {
    return path.section >= 0 && path.section < static_cast<int>(m_sections.size()) &&
           path.row >= 0 &&
           path.row < static_cast<int>(m_sections[static_cast<size_t>(path.section)].rows.size());
}

// The pointer points into m_sections and is only good until the next setSections.
const TableRow* GroupedTable::row(IndexPath path) const {
    return valid(path)
               ? &m_sections[static_cast<size_t>(path.section)].rows[static_cast<size_t>(path.row)]
               : nullptr;
}

// After rebuild, m_rowWidgets has the same shape as m_sections, so a valid path indexes both.
QWidget* GroupedTable::rowWidget(IndexPath path) const {
    return valid(path)
               ? m_rowWidgets[static_cast<size_t>(path.section)][static_cast<size_t>(path.row)]
               : nullptr;
}

void GroupedTable::rebuild() {
    // The old rows go later: a callback that rebuilds the table may be running inside one of them.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    // The content has no parent until setWidget hands it to the scroll area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("groupedContent"));
    // When the content grows or shrinks, the focused field is kept in view again.
    content->installEventFilter(this);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(content);
    column->setMaximumWidth(kMaxContentWidth);
    centre->addWidget(column);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    // There is one empty list per section, filled in row order below, so widget indices match data
    // indices.
    m_rowWidgets.assign(m_sections.size(), {});
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const TableSection& section = m_sections[s];
        // Spacing goes only between sections, not above the first.
        if (s > 0)
            layout->addSpacing(14);
        if (!section.header.isEmpty()) {
            QLabel* header = label(section.header, "groupedHeader", column);
            header->setWordWrap(true);
            layout->addWidget(header);
        }
        auto* box = new QFrame(column);
        box->setObjectName(QStringLiteral("groupedSection"));
        // A section of buttons only shows its buttons, without the card around them.
        const auto isButton = [](const TableRow& r) { return r.kind == TableRow::Kind::Button; };
        // An empty section is not plain, even though all_of on an empty range is true.
        box->setProperty("plain",
                         !section.rows.empty() &&
                             std::all_of(section.rows.begin(), section.rows.end(), isButton));
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (size_t r = 0; r < section.rows.size(); ++r) {
            IndexPath path{static_cast<int>(s), static_cast<int>(r)};
            // buildRow returns a parentless frame; the box adopts it here.
            QWidget* w = buildRow(path, section.rows[r]);
            w->setParent(box);
            rows->addWidget(w);
            m_rowWidgets[s].push_back(w);
        }
        layout->addWidget(box);
        if (!section.footer.isEmpty()) {
            QLabel* footer = label(section.footer, "groupedFooter", column);
            footer->setWordWrap(true);
            footer->setAlignment(Qt::AlignCenter);
            layout->addWidget(footer);
        }
    }
    // The stretch keeps the sections at the top when they are shorter than the viewport.
    layout->addStretch(1);
    // The scroll area takes ownership; being widget-resizable, it keeps the content as wide as the
    // viewport.
    m_scroll->setWidget(content);
}

QWidget* GroupedTable::buildRow(IndexPath path, const TableRow& row) {
    // Both frame taps and button clicks go through tapRow with the path captured now.
    auto* frame = new RowFrame([this, path] { tapRow(path); }, nullptr);
    frame->setObjectName(QStringLiteral("groupedRow"));
    frame->setMinimumHeight(kRowHeight);
    // The first row in a section is marked so that the style sheet can draw it differently.
    frame->setProperty("first", path.row == 0);
    // Only enabled, selectable Plain rows highlight on press; a Button row shows its own pressed
    // state.
    frame->setProperty("tappable",
                       row.kind == TableRow::Kind::Plain && row.selectable && row.enabled);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, 0, 8, 0);
    layout->setSpacing(8);
    if (row.kind == TableRow::Kind::Button) {
        auto* button = new QPushButton(row.text, frame);
        button->setObjectName(QStringLiteral("rowButton"));
        button->setMinimumHeight(kRowHeight);
        QString style;
        // The 12-pixel left and right slices of the image keep the button's ends unstretched while
        // the middle stretches.
        if (!row.buttonImage.isEmpty())
            style += QStringLiteral(
                         "QPushButton { border-image: url(%1) 0 12 0 12 stretch; "
                         "border-width: 0 12px; }")
                         .arg(row.buttonImage);
        if (row.textColor.isValid())
            style += QStringLiteral("QPushButton { color: %1; }").arg(row.textColor.name());
        // An empty string is also set, which leaves only the application's style sheet.
        button->setStyleSheet(style);
        button->setEnabled(row.enabled);
        connect(button, &QPushButton::clicked, this, [this, path] { tapRow(path); });
        // A button row has no margins and returns early: it gets no text label, detail or
        // accessory.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(button, 1);
        return frame;
    }
    // Texts elide rather than widen the table: a title keeps up to the title column whole, a
    // detail (an address, a name) gives way first.
    auto* text = label<ElidedLabel>(row.text, "rowText", frame);
    if (row.textColor.isValid()) {
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, row.textColor);
        text->setPalette(palette);
    }
    const bool hasControlColumn =
        row.kind == TableRow::Kind::TextField || row.kind == TableRow::Kind::Slider;
    if (hasControlColumn) {
        // A fixed title width makes every field and slider start at the same x down the table.
        text->setFixedWidth(kTitleColumn);
    } else {
        text->ensurePolished();
        // For example, a title needing 80 pixels keeps all 80, while one needing 200 can shrink
        // only to 110, so the detail gives way first.
        text->setMinimumWidth(std::min(text->sizeHint().width(), kTitleColumn));
    }
    // Outside control rows the title takes the free width, which pushes the detail to the right.
    layout->addWidget(text, hasControlColumn ? 0 : 1);
    if (!row.detailText.isEmpty()) {
        auto* detail = label<ElidedLabel>(row.detailText, "rowDetail", frame);
        detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(detail);
    }

    if (row.kind == TableRow::Kind::Switch) {
        auto* toggle = new TableSwitch(frame);
        toggle->setObjectName(QStringLiteral("rowSwitch"));
        toggle->setMinimumHeight(kRowHeight);
        toggle->setChecked(row.switchOn);
        toggle->setEnabled(row.enabled);
        // The switch's state is set before this connection, so building the row fires nothing.
        // Later changes, including those from setSwitch, update the data and then call the
        // callback.
        connect(toggle, &QCheckBox::toggled, this, [this, path](bool on) {
            if (!valid(path))
                return;
            m_sections[static_cast<size_t>(path.section)]
                .rows[static_cast<size_t>(path.row)]
                .switchOn = on;
            if (m_switchChanged)
                m_switchChanged(path, on);
        });
        layout->addWidget(toggle);
    } else if (row.kind == TableRow::Kind::TextField) {
        // A long text shows its beginning and its end until it is edited.
        auto* field = new ElidedLineEdit(row.fieldText, frame);
        // The cursor is set at 0 so that the start of a long text shows.
        field->setCursorPosition(0);
        field->setObjectName(QStringLiteral("rowField"));
        field->setMinimumHeight(kRowHeight);
        field->setPlaceholderText(row.placeholder);
        field->setEchoMode(row.secureTextEntry ? QLineEdit::Password : QLineEdit::Normal);
        field->setEnabled(row.enabled);
        field->setInputMethodHints(row.inputHints);
        // The path is checked before the callback in case the sections changed after this row was
        // built.
        connect(field, &QLineEdit::editingFinished, this, [this, path] {
            if (valid(path) && m_editingFinished)
                m_editingFinished(path);
        });
        // This also fires for editText, so the data stays current whichever way the text changes.
        connect(field, &QLineEdit::textChanged, this, [this, path](const QString& value) {
            if (!valid(path))
                return;
            m_sections[static_cast<size_t>(path.section)]
                .rows[static_cast<size_t>(path.row)]
                .fieldText = value;
            if (m_textChanged)
                m_textChanged(path, value);
        });
        layout->addWidget(field, 1);
    } else if (row.kind == TableRow::Kind::Slider) {
        auto* slider = new QSlider(Qt::Horizontal, frame);
        slider->setObjectName(QStringLiteral("rowSlider"));
        slider->setMinimumHeight(kRowHeight);
        // With a maximum of 0 the only value is 0; setValue clamps any value into the range.
        slider->setRange(0, row.sliderMaximum);
        slider->setValue(row.sliderValue);
        slider->setEnabled(row.enabled);
        // The initial setValue happened before this connection, so only later moves update the
        // data and reach the callback.
        connect(slider, &QSlider::valueChanged, this, [this, path](int value) {
            if (!valid(path))
                return;
            m_sections[static_cast<size_t>(path.section)]
                .rows[static_cast<size_t>(path.row)]
                .sliderValue = value;
            if (m_sliderChanged)
                m_sliderChanged(path, value);
        });
        layout->addWidget(slider, 1);
    }

    // Every kind except Button reaches this point, so a Switch, field or slider row can also carry
    // an accessory.
    switch (row.accessory) {
        case TableRow::Accessory::None:
            break;
        case TableRow::Accessory::DisclosureIndicator:
            layout->addWidget(label(QStringLiteral("\u203A"), "rowDisclosure", frame));
            break;
        case TableRow::Accessory::Checkmark:
            layout->addWidget(label(QStringLiteral("\u2713"), "rowCheckmark", frame));
            break;
        case TableRow::Accessory::DetailDisclosureButton: {
            auto* info = new QToolButton(frame);
            info->setText(QStringLiteral("i"));
            info->setObjectName(QStringLiteral("rowInfo"));
            // The info button is a fixed finger-sized square, independent of its one-letter text.
            info->setFixedSize(kRowHeight, kRowHeight);
            connect(info, &QToolButton::clicked, this, [this, path] { tapAccessory(path); });
            layout->addWidget(info);
            break;
        }
    }
    return frame;
}

// An invalid path is ignored. The new widget takes the old one's place in the same box layout.
void GroupedTable::updateRow(IndexPath path, TableRow row) {
    if (!valid(path))
        return;
    m_sections[static_cast<size_t>(path.section)].rows[static_cast<size_t>(path.row)] =
        std::move(row);
    QWidget*& slot = m_rowWidgets[static_cast<size_t>(path.section)][static_cast<size_t>(path.row)];
    QWidget* old = slot;
    auto* box = old->parentWidget();
    auto* rows = static_cast<QVBoxLayout*>(box->layout());
    int index = rows->indexOf(old);
    // The row was moved into m_sections, so the stored copy is used from here on.
    slot = buildRow(path, *this->row(path));
    slot->setParent(box);
    // Inserting before removing keeps index pointing at the old widget's slot.
    rows->insertWidget(index, slot);
    rows->removeWidget(old);
    // Deletion waits for the event loop, and the old row may be the sender of the signal running
    // now, so it is hidden at once.
    old->hide();
    old->deleteLater();
}

void GroupedTable::tapRow(IndexPath path) {
    const TableRow* r = row(path);
    if (!r)
        return;
    // A tap on a text field row focuses its field instead of reporting a tap.
    if (r->kind == TableRow::Kind::TextField) {
        if (auto* field = rowWidget(path)->findChild<QLineEdit*>())
            field->setFocus(Qt::MouseFocusReason);
        return;
    }
    // Only Plain and Button rows report taps; a Switch or Slider row never does.
    if ((r->kind == TableRow::Kind::Plain || r->kind == TableRow::Kind::Button) && r->selectable &&
        r->enabled && m_rowTapped)
        m_rowTapped(path);
}

void GroupedTable::tapAccessory(IndexPath path) {
    const TableRow* r = row(path);
    // The callback runs only for rows that show the info button.
    if (r && r->accessory == TableRow::Accessory::DetailDisclosureButton && m_accessoryTapped)
        m_accessoryTapped(path);
}

void GroupedTable::setSwitch(IndexPath path, bool on) {
    const TableRow* r = row(path);
    // The change goes through the checkbox, so the toggled handler updates the data and calls the
    // callback, but only when the state actually changes.
    if (r && r->kind == TableRow::Kind::Switch)
        rowWidget(path)->findChild<QCheckBox*>()->setChecked(on);
}

void GroupedTable::editText(IndexPath path, const QString& text) {
    const TableRow* r = row(path);
    // setText fires textChanged only when the text differs from the current one.
    if (r && r->kind == TableRow::Kind::TextField)
        rowWidget(path)->findChild<QLineEdit*>()->setText(text);
}

void GroupedTable::finishEditing(IndexPath path) {
    const TableRow* r = row(path);
    // The signal is emitted directly, so the callback runs without moving the focus.
    if (r && r->kind == TableRow::Kind::TextField)
        Q_EMIT rowWidget(path)->findChild<QLineEdit*>()->editingFinished();
}

void GroupedTable::setSlider(IndexPath path, int value) {
    const TableRow* r = row(path);
    // The slider clamps the value, and the valueChanged handler updates the data only when the
    // value changes.
    if (r && r->kind == TableRow::Kind::Slider)
        rowWidget(path)->findChild<QSlider*>()->setValue(value);
}

}  // namespace pellam::platform
