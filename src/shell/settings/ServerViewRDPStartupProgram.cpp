/*
 * Edits the record's startup program path and working directory through two text fields. Typing
 * only updates m_path and m_dir through textChanged. updateViewFromServer loads both from the
 * record, and updateServerFromView copies both back unchecked, so edits reach the record only when
 * updateServerFromView is called.
 */
#include "shell/settings/ServerViewRDPStartupProgram.h"

#include "core/store/ServerInfo.h"

namespace pellam {

using platform::TableSection;

std::vector<TableSection> ServerViewRDPStartupProgram::sections() const {
    if (!m_si)
        return {};
    TableSection section;
    section.rows = {
        makeTextField(localized("Path"), PathField, m_path, localized("Program path")),
        makeTextField(localized("Directory"), DirField, m_dir, localized("Working Directory")),
    };
    section.footer = localized(
        "Windows will start the program automatically after connecting. Enter the full program "
        "path and file name. The working directory is optional.");
    return {section};
}

void ServerViewRDPStartupProgram::updateViewFromServer() {
    if (m_si) {
        m_path = m_si->rdpStartupAppPath();
        m_dir = m_si->rdpStartupAppDir();
    }
    ServerViewGenericDetailController::updateViewFromServer();
}

bool ServerViewRDPStartupProgram::updateServerFromView() {
    // With no record there is nothing to write, and the write-back still reports success.
    if (!m_si)
        return true;
    m_si->setRdpStartupAppPath(m_path);
    m_si->setRdpStartupAppDir(m_dir);
    return ServerViewGenericDetailController::updateServerFromView();
}

void ServerViewRDPStartupProgram::textChanged(int tag, const QString& text) {
    if (tag == PathField)
        m_path = text;
    else if (tag == DirField)
        m_dir = text;
}

}  // namespace pellam
