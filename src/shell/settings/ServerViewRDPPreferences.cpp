/*
 * Shows the RDP performance switches and the console-session switch as one bit mask in m_prefs,
 * plus a row that opens the startup-program screen. updateViewFromServer copies the record's
 * rdpPrefs, masked to the shown bits. Each switch change flips one bit and writes the mask back at
 * once. The first four bits read inverted on screen: a set "No..." bit shows its switch off. The
 * startup sub-screen is built once in the constructor and receives the record only when its row is
 * tapped.
 */
#include "shell/settings/ServerViewRDPPreferences.h"

#include <array>

#include "core/store/ServerInfo.h"
#include "shell/settings/ServerViewRDPStartupProgram.h"

namespace pellam {

using platform::TableRow;
using platform::TableSection;

namespace {

// The performance rows in order; an "off" switch sets the first four bits, an "on" switch the
// others.
constexpr std::array<int, 5> kPerformanceBits{RdpPrefNoWallpaper, RdpPrefNoFullWindowDrag,
                                              RdpPrefNoMenuAnimations, RdpPrefNoThemes,
                                              RdpPrefFontSmoothing};
// Bits whose switch reads inverted: for example, NoWallpaper set shows its switch off, and turning
// that switch on clears the bit.
constexpr int kSwitchOffBits =
    RdpPrefNoWallpaper | RdpPrefNoFullWindowDrag | RdpPrefNoMenuAnimations | RdpPrefNoThemes;
// Every bit this screen owns; all other bits of rdpPrefs are dropped both when read and when
// written back.
constexpr int kShownBits = kSwitchOffBits | RdpPrefFontSmoothing | RdpPrefConsoleSession;

}  // namespace

ServerViewRDPPreferences::ServerViewRDPPreferences(ServerViewServices& services)
    : ServerViewGenericDetailController(services),
      m_svsp(std::make_shared<ServerViewRDPStartupProgram>(services)) {}

ServerViewRDPPreferences::~ServerViewRDPPreferences() = default;

bool ServerViewRDPPreferences::switchOn(int bit) const {
    const bool set = (m_prefs & bit) != 0;
    return (bit & kSwitchOffBits) ? !set : set;
}

std::vector<TableSection> ServerViewRDPPreferences::sections() const {
    if (!m_si)
        return {};
    TableSection performance;
    performance.header = localized("Performance");
    // Row index i is also the title index, so the title order must match kPerformanceBits.
    for (size_t i = 0; i < kPerformanceBits.size(); ++i) {
        performance.rows.push_back(
            makeSwitch(ServerInfo::getRDPPreferenceTitleForValue(static_cast<int>(i)),
                       kPerformanceBits[i], switchOn(kPerformanceBits[i])));
    }
    TableSection server;
    server.header = localized("Windows Server");
    server.rows.push_back(makeSwitch(ServerInfo::getRDPServerPrefTitleForValue(0),
                                     RdpPrefConsoleSession, switchOn(RdpPrefConsoleSession)));
    server.rows.push_back(makeDetailRow(ServerInfo::getRDPServerPrefTitleForValue(1),
                                        m_startupLabel, TableRow::Accessory::DisclosureIndicator));
    return {performance, server};
}

void ServerViewRDPPreferences::updateViewFromServer() {
    if (m_si) {
        // Bits outside the shown set never enter m_prefs.
        m_prefs = m_si->rdpPrefs() & kShownBits;
        m_startupLabel = m_si->getRDPStartupAppLabel();
    }
    ServerViewGenericDetailController::updateViewFromServer();
}

bool ServerViewRDPPreferences::updateServerFromView() {
    if (!m_si)
        return true;
    m_si->setRdpPrefs(m_prefs & kShownBits);
    return ServerViewGenericDetailController::updateServerFromView();
}

void ServerViewRDPPreferences::switchChanged(int tag, bool on) {
    // Accepts only a tag that is a single shown bit. tag & (tag - 1) is zero only for one bit, and
    // zero itself fails the first test, so combined, foreign or -1 tags are ignored.
    if ((tag & kShownBits) == 0 || (tag & (tag - 1)) != 0)
        return;
    const bool set = (tag & kSwitchOffBits) ? !on : on;
    m_prefs = set ? (m_prefs | tag) : (m_prefs & ~tag);
    // Writes back at once, so each flip reaches the record without waiting for the screen to
    // close.
    updateServerFromView();
}

void ServerViewRDPPreferences::rowTapped(platform::IndexPath path) {
    // Only section 1 row 1, the startup-program row, navigates.
    if (!m_si || path.section != 1 || path.row != 1)
        return;
    m_svsp->setServer(m_si);
    pushServerView(m_svsp);
}

}  // namespace pellam
