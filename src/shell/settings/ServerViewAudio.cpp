/*
 * Edits the record's sound settings directly: each tap writes to the record and is followed by
 * updateServerFromView and reloadData, and sections() rebuilds from the record. A preference of 0
 * means this device and 1 means the PC; the quality section appears only for 0.
 */
#include "shell/settings/ServerViewAudio.h"

#include "core/store/ServerInfo.h"

namespace pellam {

using platform::TableRow;
using platform::TableSection;

namespace {

TableRow choiceRow(const QString& text, bool chosen) {
    TableRow row;
    row.text = text;
    row.accessory = chosen ? TableRow::Accessory::Checkmark : TableRow::Accessory::None;
    return row;
}

}  // namespace

std::vector<TableSection> ServerViewAudio::sections() const {
    if (!m_si)
        return {};
    TableSection play;
    play.rows.push_back(makeSwitch(localized("Play audio"), AudioSwitch, m_si->isRdpAudioOn()));
    // With sound off only the switch section exists.
    if (!m_si->isRdpAudioOn())
        return {play};
    TableSection where;
    where.header = localized("Play audio on");
    where.rows = {choiceRow(ServerInfo::getShortDeviceModel(), m_si->rdpAudioPrefs() == 0),
                  choiceRow(localized("PC"), m_si->rdpAudioPrefs() == 1)};
    if (m_si->rdpAudioPrefs() != 0)
        return {play, where};
    TableSection quality;
    quality.header = localized("Quality");
    // Quality values 0 to 2, each titled by ServerInfo and checked when it matches the record.
    for (int value = 0; value < 3; ++value) {
        quality.rows.push_back(choiceRow(ServerInfo::getAudioQualityForValue(value),
                                         m_si->rdpAudioQuality() == value));
    }
    quality.footer = localized(
        "High quality requires a 3G or WiFi connection. Select lower quality on slow "
        "connections.");
    return {play, where, quality};
}

void ServerViewAudio::doAudioSwitchChanged(bool on) {
    if (!m_si)
        return;
    m_si->setIsRdpAudioOn(on);
    reloadData();
    updateServerFromView();
}

void ServerViewAudio::switchChanged(int tag, bool on) {
    if (tag == AudioSwitch)
        doAudioSwitchChanged(on);
}

void ServerViewAudio::rowTapped(platform::IndexPath path) {
    if (!m_si || !m_si->isRdpAudioOn())
        return;
    if (path.section == 1 && (path.row == 0 || path.row == 1)) {
        m_si->setRdpAudioPrefs(path.row);
    } else if (path.section == 2 && path.row >= 0 && path.row < 3 && m_si->rdpAudioPrefs() == 0) {
        m_si->setRdpAudioQuality(path.row);
    } else {
        return;
    }
    updateServerFromView();
    reloadData();
}

}  // namespace pellam
