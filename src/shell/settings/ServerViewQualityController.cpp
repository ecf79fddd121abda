/*
 * Builds the colour-depth list and stores taps on it. sections() makes one row for each quality
 * value 0 and 1 and checks the record's current value. rowTapped stores the tapped row index as
 * the new quality, redraws, then writes the record back.
 */
#include "shell/settings/ServerViewQualityController.h"

#include "core/store/ServerInfo.h"

namespace pellam {

using platform::TableRow;
using platform::TableSection;

std::vector<TableSection> ServerViewQualityController::sections() const {
    if (!m_si)
        return {};
    TableSection section;
    for (int value = 0; value < 2; ++value) {
        section.rows.push_back(makeDetailRow(
            ServerInfo::getQualityTitleForValue(value), {},
            m_si->quality() == value ? TableRow::Accessory::Checkmark : TableRow::Accessory::None));
    }
    section.footer = localized("Select Hundreds for faster screen refreshes on slow connections");
    return {section};
}

void ServerViewQualityController::rowTapped(platform::IndexPath path) {
    // Only rows 0 and 1 of the single section map to quality values; any other path, or no record,
    // is ignored.
    if (!m_si || path.section != 0 || path.row < 0 || path.row > 1)
        return;
    m_si->setQuality(path.row);
    reloadData();
    updateServerFromView();
}

}  // namespace pellam
