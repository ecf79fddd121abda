// A grouped table in the manner of a phone's settings screens: sections with a header and a
// footer, each a list of rows. A row shows a text and a detail text with an accessory, or a switch,
// or a text field. Taps, accessory taps, switch changes and edits go to callbacks with the row's
// index path; the table's sections always hold the values shown (switch states, field texts).
#pragma once

#include <functional>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

class QScrollArea;

namespace pellam::platform {

struct IndexPath {
    int section = 0;
    int row = 0;
    bool operator==(const IndexPath&) const = default;
};

struct TableRow {
    // Slider: a horizontal slider from 0 to sliderMaximum. Button: the row is one button titled
    // text (in textColor), drawn on buttonImage stretched when one is named; a press is a tap.
    enum class Kind { Plain, Switch, TextField, Slider, Button };
    enum class Accessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };

    Kind kind = Kind::Plain;
    QString text;
    QString detailText;
    Accessory accessory = Accessory::None;
    QColor textColor;              // invalid: the default colour
    bool switchOn = false;         // Kind::Switch
    QString fieldText;             // Kind::TextField
    QString placeholder;           // Kind::TextField
    bool secureTextEntry = false;  // Kind::TextField: shows dots
    bool selectable = true;        // a tap on the row reaches the tap callback
    int tag = 0;
    bool enabled = true;  // false: the switch, field or slider is gray and takes no input
    Qt::InputMethodHints inputHints = Qt::ImhNone;  // Kind::TextField: the on-screen keyboard
    int sliderValue = 0;                            // Kind::Slider
    int sliderMaximum = 0;                          // Kind::Slider
    QString buttonImage;  // Kind::Button: resource path of the button's artwork
};

struct TableSection {
    QString header;
    QString footer;
    std::vector<TableRow> rows;
};

class GroupedTable : public QWidget {
    Q_OBJECT

public:
    explicit GroupedTable(QWidget* parent = nullptr);

    void setSections(std::vector<TableSection> sections);
    const std::vector<TableSection>& sections() const { return m_sections; }
    const TableRow* row(IndexPath path) const;
    // Replaces one row in place, keeping the rest of the table as it is.
    void updateRow(IndexPath path, TableRow row);

    void onRowTapped(std::function<void(IndexPath)> handler) { m_rowTapped = std::move(handler); }
    void onAccessoryTapped(std::function<void(IndexPath)> handler) {
        m_accessoryTapped = std::move(handler);
    }
    void onSwitchChanged(std::function<void(IndexPath, bool)> handler) {
        m_switchChanged = std::move(handler);
    }
    void onTextChanged(std::function<void(IndexPath, const QString&)> handler) {
        m_textChanged = std::move(handler);
    }
    // A text field lost the focus or its return key was pressed.
    void onEditingFinished(std::function<void(IndexPath)> handler) {
        m_editingFinished = std::move(handler);
    }
    void onSliderChanged(std::function<void(IndexPath, int)> handler) {
        m_sliderChanged = std::move(handler);
    }

    // What a finger would do, through the same widgets (for tests and for keyboard use).
    void tapRow(IndexPath path);
    void tapAccessory(IndexPath path);
    void setSwitch(IndexPath path, bool on);
    void editText(IndexPath path, const QString& text);
    void finishEditing(IndexPath path);
    void setSlider(IndexPath path, int value);
    QWidget* rowWidget(IndexPath path) const;

protected:
    // A table that gets shorter (the window makes room for an on-screen keyboard) keeps the field
    // being edited in sight.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildRow(IndexPath path, const TableRow& row);
    void rebuild();
    bool valid(IndexPath path) const;

    std::vector<TableSection> m_sections;
    std::vector<std::vector<QWidget*>> m_rowWidgets;
    QScrollArea* m_scroll;
    std::function<void(IndexPath)> m_rowTapped;
    std::function<void(IndexPath)> m_accessoryTapped;
    std::function<void(IndexPath, bool)> m_switchChanged;
    std::function<void(IndexPath, const QString&)> m_textChanged;
    std::function<void(IndexPath)> m_editingFinished;
    std::function<void(IndexPath, int)> m_sliderChanged;
};

}  // namespace pellam::platform
