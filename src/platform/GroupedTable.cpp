/*
 * Builds a scrollable list of titled sections from TableSection and TableRow values, one widget
 * per row, and turns user input back into callbacks addressed by IndexPath. m_sections is the
 * model and m_rowWidgets mirrors it index for index; rebuild() replaces every widget, and
 * updateRow() replaces one widget in place. Edits made in switches, text fields and sliders are
 * written into m_sections before the matching callback runs, so the model follows the widgets.
 * setSwitch, editText, finishEditing and setSlider drive a row's control as user input would,
 * firing the same callbacks.
 */
#include "platform/GroupedTable.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellam::platform {

namespace {

// One row: a press and release inside it is a tap.
class RowFrame : public QFrame {
public:
    RowFrame(std::function<void()> tapped, QWidget* parent) : QFrame(parent), m_tapped(std::move(tapped)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only the release is checked, so a release outside the rectangle, as after dragging off
        // the row, is not a tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_tapped();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_tapped;
};

// Used for section headers, footers, detail texts and the disclosure arrow.
QLabel* grayLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::gray);
    label->setPalette(palette);
    return label;
}

}  // namespace

GroupedTable::GroupedTable(QWidget* parent) : QWidget(parent), m_scroll(new QScrollArea(this))
{
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    // Building at once means the scroll area always holds a content widget, and m_rowWidgets
    // matches the empty m_sections.
    rebuild();
}

// Every row widget is replaced, so row widgets taken before this call are deleted once control
// returns to the event loop.
void GroupedTable::setSections(std::vector<TableSection> sections)
{
    m_sections = std::move(sections);
    rebuild();
}

// Every widget callback checks its captured path here, because old widgets awaiting deletion can
// still fire with paths the current sections no longer have.
bool GroupedTable::valid(IndexPath path) const
{
    return path.section >= 0 && path.section < static_cast<int>(m_sections.size()) && path.row >= 0 &&
           path.row < static_cast<int>(m_sections[static_cast<size_t>(path.section)].rows.size());
}

const TableRow* GroupedTable::row(IndexPath path) const
{
    return valid(path) ? &m_sections[static_cast<size_t>(path.section)].rows[static_cast<size_t>(path.row)]
                       : nullptr;
}

QWidget* GroupedTable::rowWidget(IndexPath path) const
{
    // This relies on m_rowWidgets having the same shape as m_sections, which rebuild() and
    // updateRow() keep.
    return valid(path) ? m_rowWidgets[static_cast<size_t>(path.section)][static_cast<size_t>(path.row)]
                       : nullptr;
}

void GroupedTable::rebuild()
{
    // The old rows go later: a callback that rebuilds the table may be running inside one of them.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    // One empty list per section, filled in row order below, so m_rowWidgets[s][r] is the widget
    // of row r in section s.
    m_rowWidgets.assign(m_sections.size(), {});
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const TableSection& section = m_sections[s];
        if (!section.header.isEmpty())
            layout->addWidget(grayLabel(section.header, content));
        // A section's rows sit in one styled panel with no margins or spacing between them.
        auto* box = new QFrame(content);
        box->setFrameShape(QFrame::StyledPanel);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (size_t r = 0; r < section.rows.size(); ++r) {
            IndexPath path{static_cast<int>(s), static_cast<int>(r)};
            // buildRow returns a parentless frame, so it is placed into the section box here.
            QWidget* w = buildRow(path, section.rows[r]);
            w->setParent(box);
            rows->addWidget(w);
            m_rowWidgets[s].push_back(w);
        }
        layout->addWidget(box);
        if (!section.footer.isEmpty()) {
            QLabel* footer = grayLabel(section.footer, content);
            footer->setWordWrap(true);
            footer->setAlignment(Qt::AlignCenter);
            layout->addWidget(footer);
        }
    }
    // The stretch keeps the sections at the top when they are shorter than the view.
    layout->addStretch(1);
    m_scroll->setWidget(content);
}

QWidget* GroupedTable::buildRow(IndexPath path, const TableRow& row)
{
    // The whole frame reports taps through tapRow, which decides by the row's kind whether the tap
    // counts.
    auto* frame = new RowFrame([this, path] { tapRow(path); }, nullptr);
    auto* layout = new QHBoxLayout(frame);
    if (row.kind == TableRow::Kind::Button) {
        auto* button = new QPushButton(row.text, frame);
        QString style;
        // The border image is sliced with 12-pixel left and right caps that keep their size while
        // the middle stretches; border-width matches those caps.
        if (!row.buttonImage.isEmpty())
            style += QStringLiteral("QPushButton { border-image: url(%1) 0 12 0 12 stretch; "
                                    "border-width: 0 12px; padding: 8px; }")
                         .arg(row.buttonImage);
        if (row.textColor.isValid())
            style += QStringLiteral("QPushButton { color: %1; }").arg(row.textColor.name());
        button->setStyleSheet(style);
        button->setEnabled(row.enabled);
        // A button click goes through tapRow, so it is reported only when the row is selectable
        // and enabled.
        connect(button, &QPushButton::clicked, this, [this, path] { tapRow(path); });
        layout->addWidget(button, 1);
        return frame;
    }
    auto* text = new QLabel(row.text, frame);
    if (row.textColor.isValid()) {
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, row.textColor);
        text->setPalette(palette);
    }
    layout->addWidget(text, 1);
    if (!row.detailText.isEmpty())
        layout->addWidget(grayLabel(row.detailText, frame));

    if (row.kind == TableRow::Kind::Switch) {
        auto* toggle = new QCheckBox(frame);
        toggle->setChecked(row.switchOn);
        toggle->setEnabled(row.enabled);
        // This also fires for setChecked from setSwitch, but only when the state actually changes.
        connect(toggle, &QCheckBox::toggled, this, [this, path](bool on) {
            if (!valid(path))
                return;
            m_sections[static_cast<size_t>(path.section)].rows[static_cast<size_t>(path.row)].switchOn = on;
            if (m_switchChanged)
                m_switchChanged(path, on);
        });
        layout->addWidget(toggle);
    } else if (row.kind == TableRow::Kind::TextField) {
        auto* field = new QLineEdit(row.fieldText, frame);
        field->setPlaceholderText(row.placeholder);
        field->setEchoMode(row.secureTextEntry ? QLineEdit::Password : QLineEdit::Normal);
        field->setEnabled(row.enabled);
        field->setInputMethodHints(row.inputHints);
        connect(field, &QLineEdit::editingFinished, this, [this, path] {
            if (valid(path) && m_editingFinished)
                m_editingFinished(path);
        });
        // This also fires for setText from editText, so the model always holds the field's current
        // text.
        connect(field, &QLineEdit::textChanged, this, [this, path](const QString& value) {
            if (!valid(path))
                return;
            m_sections[static_cast<size_t>(path.section)].rows[static_cast<size_t>(path.row)].fieldText = value;
            if (m_textChanged)
                m_textChanged(path, value);
        });
        layout->addWidget(field, 2);
    } else if (row.kind == TableRow::Kind::Slider) {
        auto* slider = new QSlider(Qt::Horizontal, frame);
        // The range is set before the value, so a sliderValue outside 0 to sliderMaximum is
        // clamped, for example 15 with a maximum of 10 shows as 10.
        slider->setRange(0, row.sliderMaximum);
        slider->setValue(row.sliderValue);
        slider->setEnabled(row.enabled);
        connect(slider, &QSlider::valueChanged, this, [this, path](int value) {
            if (!valid(path))
                return;
            m_sections[static_cast<size_t>(path.section)].rows[static_cast<size_t>(path.row)].sliderValue = value;
            if (m_sliderChanged)
                m_sliderChanged(path, value);
        });
        layout->addWidget(slider, 2);
    }

    // The accessory is placed after the row's control, at the right-hand end.
    switch (row.accessory) {
    case TableRow::Accessory::None:
        break;
    case TableRow::Accessory::DisclosureIndicator:
        layout->addWidget(grayLabel(QStringLiteral("\u203A"), frame));
        break;
    case TableRow::Accessory::Checkmark:
        layout->addWidget(new QLabel(QStringLiteral("\u2713"), frame));
        break;
    // This is the only accessory that takes clicks, and it goes to tapAccessory rather than
    // tapRow.
    case TableRow::Accessory::DetailDisclosureButton: {
        auto* info = new QToolButton(frame);
        info->setText(QStringLiteral("i"));
        info->setObjectName(QStringLiteral("accessory"));
        connect(info, &QToolButton::clicked, this, [this, path] { tapAccessory(path); });
        layout->addWidget(info);
        break;
    }
    }
    return frame;
}

void GroupedTable::updateRow(IndexPath path, TableRow row)
{
    // An out-of-range path changes nothing.
    if (!valid(path))
        return;
    m_sections[static_cast<size_t>(path.section)].rows[static_cast<size_t>(path.row)] = std::move(row);
    QWidget*& slot = m_rowWidgets[static_cast<size_t>(path.section)][static_cast<size_t>(path.row)];
    QWidget* old = slot;
    // The parent is the section box that rebuild() placed the row in, and its layout is the rows'
    // vertical box.
    auto* box = old->parentWidget();
    auto* rows = static_cast<QVBoxLayout*>(box->layout());
    int index = rows->indexOf(old);
    slot = buildRow(path, *this->row(path));
    slot->setParent(box);
    // The new widget goes in at the old one's index before the old one is removed, so the row
    // keeps its position.
    rows->insertWidget(index, slot);
    rows->removeWidget(old);
    // The old widget is hidden now but deleted later, because the callback calling this may be
    // running inside it.
    old->hide();
    old->deleteLater();
}

void GroupedTable::tapRow(IndexPath path)
{
    const TableRow* r = row(path);
    if (!r)
        return;
    // Tapping a text-field row focuses its field instead of reporting a tap.
    if (r->kind == TableRow::Kind::TextField) {
        if (auto* field = rowWidget(path)->findChild<QLineEdit*>())
            field->setFocus(Qt::MouseFocusReason);
        return;
    }
    // Switch and slider rows never report taps; only plain and button rows that are selectable and
    // enabled do.
    if ((r->kind == TableRow::Kind::Plain || r->kind == TableRow::Kind::Button) && r->selectable &&
        r->enabled && m_rowTapped)
        m_rowTapped(path);
}

void GroupedTable::tapAccessory(IndexPath path)
{
    const TableRow* r = row(path);
    if (r && r->accessory == TableRow::Accessory::DetailDisclosureButton && m_accessoryTapped)
        m_accessoryTapped(path);
}

void GroupedTable::setSwitch(IndexPath path, bool on)
{
    const TableRow* r = row(path);
    if (r && r->kind == TableRow::Kind::Switch)
        rowWidget(path)->findChild<QCheckBox*>()->setChecked(on);
}

void GroupedTable::editText(IndexPath path, const QString& text)
{
    const TableRow* r = row(path);
    if (r && r->kind == TableRow::Kind::TextField)
        rowWidget(path)->findChild<QLineEdit*>()->setText(text);
}

void GroupedTable::finishEditing(IndexPath path)
{
    const TableRow* r = row(path);
    // The signal is emitted directly, so m_editingFinished runs even though the field's focus
    // never changed.
    if (r && r->kind == TableRow::Kind::TextField)
        Q_EMIT rowWidget(path)->findChild<QLineEdit*>()->editingFinished();
}

void GroupedTable::setSlider(IndexPath path, int value)
{
    const TableRow* r = row(path);
    if (r && r->kind == TableRow::Kind::Slider)
        rowWidget(path)->findChild<QSlider*>()->setValue(value);
}

}  // namespace pellam::platform
