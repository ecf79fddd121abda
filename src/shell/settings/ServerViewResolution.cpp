/*
 * Edits the screen width and height as text, with a preset slider that overwrites both fields. The
 * text is kept as typed in m_width and m_height and parsed only in updateServerFromView. A bad
 * value raises an alert, puts the record's size back into the fields and makes the write-back
 * report failure. updateViewFromServer places the slider on the first preset with at least the
 * record's pixel count.
 */
#include "shell/settings/ServerViewResolution.h"

#include <optional>

#include "core/store/ServerInfo.h"

namespace pellam {

using platform::TableRow;
using platform::TableSection;

namespace {

// Parses a trimmed size or returns nullopt: " 1024 " gives 1024, while "+1024", "12px", empty text
// or a value outside kMinimumSize..kMaximumSize gives nullopt.
std::optional<int> sizeFromText(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    const int value = t.toInt(&ok);
    // toInt takes a sign; a size is digits only.
    if (!ok || t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')) ||
        value < ServerViewResolution::kMinimumSize || value > ServerViewResolution::kMaximumSize)
        return std::nullopt;
    return value;
}

}  // namespace

std::vector<TableSection> ServerViewResolution::sections() const {
    if (!m_si)
        return {};
    TableSection section;
    TableRow width = makeTextField(localized("Width"), WidthField, m_width, localized("Width"));
    TableRow height =
        makeTextField(localized("Height"), HeightField, m_height, localized("Height"));
    width.inputHints |= Qt::ImhDigitsOnly;
    height.inputHints |= Qt::ImhDigitsOnly;
    TableRow preset;
    preset.kind = TableRow::Kind::Slider;
    preset.text = localized("Preset");
    preset.tag = PresetSlider;
    preset.sliderValue = m_slider;
    // The slider runs from 0 to 8, one step per preset.
    preset.sliderMaximum = static_cast<int>(presetWidths.size()) - 1;
    preset.selectable = false;
    section.rows = {width, height, preset};
    section.footer =
        localized("Choose a preset or customize by tapping the width and height fields");
    return {section};
}

void ServerViewResolution::updateViewFromServer() {
    if (m_si) {
        m_width = QString::number(m_si->screenWidth());
        m_height = QString::number(m_si->screenHeight());
        // Areas are compared in 64 bits so width times height cannot overflow int. For example,
        // 1366x768 is 1,049,088 pixels, which passes 1280x800 (1,024,000) and lands on 1280x1024,
        // index 5. If no preset is large enough, the slider keeps its previous position.
        const int64_t wanted = int64_t(m_si->screenWidth()) * m_si->screenHeight();
        for (size_t i = 0; i < presetWidths.size(); ++i) {
            if (int64_t(presetWidths[i]) * presetHeights[i] >= wanted) {
                m_slider = static_cast<int>(i);
                break;
            }
        }
    }
    ServerViewGenericDetailController::updateViewFromServer();
}

bool ServerViewResolution::updateServerFromView() {
    if (!m_si)
        return true;
    const std::optional<int> width = sizeFromText(m_width);
    const std::optional<int> height = sizeFromText(m_height);
    // Both fields must parse; one bad field refuses the pair, so the record never gets half a
    // size.
    bool accepted = width && height;
    if (accepted) {
        m_si->setScreenWidth(*width);
        m_si->setScreenHeight(*height);
    } else {
        showAlert(localized("Invalid Screen Size"),
                  localized("The width and height must be whole numbers from %1 to %2.")
                      .arg(kMinimumSize)
                      .arg(kMaximumSize));
        m_width = QString::number(m_si->screenWidth());
        m_height = QString::number(m_si->screenHeight());
        reloadData();
    }
    // The base write-back runs even on refusal, but the result is false when either field was
    // refused.
    return ServerViewGenericDetailController::updateServerFromView() && accepted;
}

void ServerViewResolution::textChanged(int tag, const QString& text) {
    if (tag == WidthField)
        m_width = text;
    else if (tag == HeightField)
        m_height = text;
}

void ServerViewResolution::sliderChanged(int tag, int value) {
    // Ignores other tags and positions outside the preset arrays.
    if (tag != PresetSlider || value < 0 || value >= static_cast<int>(presetWidths.size()))
        return;
    m_slider = value;
    // For example, position 2 sets the fields to 800 and 600.
    m_width = QString::number(presetWidths[static_cast<size_t>(value)]);
    m_height = QString::number(presetHeights[static_cast<size_t>(value)]);
    reloadData();
}

}  // namespace pellam
