/*
 * Drives the "Advanced" screen: it copies the record's size, titles and flags into fields, builds
 * the table from them, and writes the switch fields back to the record after each change. Whether
 * a session is connected is read once in the constructor. That choice sets the order of the
 * sections, whether value rows can be tapped and whether a connect button shows. The four child
 * screens are made once with the same services and are given the current record each time one is
 * pushed.
 */
#include "shell/settings/ServerViewAdvancedController.h"

#include "core/store/ServerInfo.h"
#include "shell/settings/ServerViewAudio.h"
#include "shell/settings/ServerViewQualityController.h"
#include "shell/settings/ServerViewRDPPreferences.h"
#include "shell/settings/ServerViewResolution.h"

namespace pellam {

using platform::TableRow;
using platform::TableSection;

ServerViewAdvancedController::ServerViewAdvancedController(ServerViewServices& services)
    : ServerViewGenericDetailController(services),
      m_isOnline(services.sessionConnected && services.sessionConnected()),
      m_svr(std::make_shared<ServerViewResolution>(services)),
      m_svqc(std::make_shared<ServerViewQualityController>(services)),
      m_svra(std::make_shared<ServerViewAudio>(services)),
      m_svrp(std::make_shared<ServerViewRDPPreferences>(services)) {}

ServerViewAdvancedController::~ServerViewAdvancedController() = default;

bool ServerViewAdvancedController::hasConnectButton() const {
    return !m_isOnline && ServerViewGenericDetailController::hasConnectButton();
}

TableSection ServerViewAdvancedController::switchSection() const {
    const bool touchPanel = m_si && m_si->computerType() == ComputerTypeTouchPanel;
    TableSection section;
    section.rows = {
        makeSwitch(localized("Rotation Lock"), RotationSwitch, m_rotation),
        makeSwitch(localized("Touchscreen Mode"), TouchScreenSwitch, m_touchScreen),
        makeSwitch(localized("Invert Mouse"), InvertSwitch, m_invert),
        makeSwitch(localized("Controls"), ControlsEnabledSwitch, m_controlsEnabled),
        makeSwitch(localized("Cursor Momentum"), MomentumSwitch, m_momentum),
        makeSwitch(localized("Unicode Keys"), UnicodeKeyboardSwitch, m_unicodeKeyboard),
    };
    // Rows 1 and 2 are Touchscreen Mode and Invert Mouse, which a touch panel cannot change; the
    // row order above must match these indices.
    section.rows[1].enabled = !touchPanel;
    section.rows[2].enabled = !touchPanel;
    return section;
}

TableSection ServerViewAdvancedController::valueSection() const {
    const auto accessory =
        m_isOnline ? TableRow::Accessory::None : TableRow::Accessory::DisclosureIndicator;
    TableSection section;
    section.rows = {
        makeDetailRow(localized("Resolution"), m_resolutionLabel, accessory),
        makeDetailRow(localized("Colors"), m_qualityLabel, accessory),
        makeDetailRow(localized("Audio"), m_audioLabel, accessory),
    };
    if (m_isOnline) {
        for (TableRow& row : section.rows) {
            row.selectable = false;
        }
        section.footer = localized("To edit the above settings, tap the server's") +
                         QLatin1Char('\n') +
                         localized("blue arrow button in the main Servers list.");
    } else {
        // This extra row, row 3, opens the more-options screen in rowTapped.
        section.rows.push_back(
            makeDetailRow(localized("More options"), {}, TableRow::Accessory::DisclosureIndicator));
    }
    return section;
}

std::vector<TableSection> ServerViewAdvancedController::sections() const {
    if (!m_si)
        return {};
    // In a session the switches come first, since only they can be used; rowTapped acts on section
    // 0 only outside a session, where it is the value section.
    if (m_isOnline)
        return {switchSection(), valueSection()};
    return {valueSection(), switchSection()};
}

void ServerViewAdvancedController::updateViewFromServer() {
    if (m_si) {
        m_qualityLabel = m_si->getQualityTitle();
        m_resolutionLabel =
            QStringLiteral("%1 x %2").arg(m_si->screenWidth()).arg(m_si->screenHeight());
        m_audioLabel = m_si->getAudioTitle();
        m_rotation = m_si->lockRotation();
        m_controlsEnabled = m_si->controlsEnabled();
        m_momentum = m_si->momentum();
        m_touchScreen = m_si->isTouchScreen();
        m_screenView = m_si->screenView();
        m_unicodeKeyboard = m_si->rdpUnicodeKeyboardEnabled();
        // Called last, since it reads the m_controlsEnabled just loaded.
        updateInvertSwitch();
    }
    ServerViewGenericDetailController::updateViewFromServer();
}

bool ServerViewAdvancedController::updateServerFromView() {
    if (!m_si)
        return true;
    // Checked before setLockRotation: the device orientation is saved only when the lock turns on
    // from off, so a lock that stays on keeps its first orientation.
    if (m_rotation && !m_si->lockRotation() && m_services.deviceOrientation)
        m_si->setLockRotationOrientation(m_services.deviceOrientation());
    m_si->setLockRotation(m_rotation);
    m_si->setControlsEnabled(m_controlsEnabled);
    m_si->setMomentum(m_momentum);
    // The invert switch stands for isQuendel only while it can be used: with "Controls" off it
    // shows on whatever the record holds, and writing that back would lose the user's choice.
    if (!m_touchScreen && m_controlsEnabled)
        m_si->setIsQuendel(!m_invert);
    m_si->setIsTouchScreen(m_touchScreen);
    m_si->setScreenView(m_screenView);
    m_si->setRdpUnicodeKeyboardEnabled(m_unicodeKeyboard);
    return ServerViewGenericDetailController::updateServerFromView();
}

void ServerViewAdvancedController::updateInvertSwitch() {
    // With Controls off the switch shows on; otherwise it is on unless the record's isQuendel is
    // set, and a missing record counts as not set.
    m_invert = m_controlsEnabled ? !(m_si && m_si->isQuendel()) : true;
}

void ServerViewAdvancedController::toggleTouchscreen() {
    // The record gets the touchscreen flag before updateInvertSwitch; with touchscreen on,
    // updateServerFromView then leaves isQuendel alone.
    if (m_si)
        m_si->setIsTouchScreen(m_touchScreen);
    updateInvertSwitch();
    updateServerFromView();
}

void ServerViewAdvancedController::toggleControls() {
    updateInvertSwitch();
    // Keeps Controls and the hidden screen-view switch from both being off after this change:
    // turning Controls off forces screen view on.
    if (!m_controlsEnabled && !m_screenView)
        m_screenView = true;
    updateServerFromView();
}

void ServerViewAdvancedController::toggleScreenView() {
    // The mirror rule: turning screen view off while Controls is off turns Controls back on.
    if (!m_controlsEnabled && !m_screenView)
        m_controlsEnabled = true;
    updateServerFromView();
}

void ServerViewAdvancedController::setScreenViewSwitch(bool on) {
    m_screenView = on;
    toggleScreenView();
    reloadData();
}

// Maps a tag to a pointer to member, so switchState and switchChanged share one table of the six
// switches.
bool ServerViewAdvancedController::*ServerViewAdvancedController::switchFor(int tag) {
    switch (tag) {
        case RotationSwitch:
            return &ServerViewAdvancedController::m_rotation;
        case TouchScreenSwitch:
            return &ServerViewAdvancedController::m_touchScreen;
        case InvertSwitch:
            return &ServerViewAdvancedController::m_invert;
        case ControlsEnabledSwitch:
            return &ServerViewAdvancedController::m_controlsEnabled;
        case MomentumSwitch:
            return &ServerViewAdvancedController::m_momentum;
        case UnicodeKeyboardSwitch:
            return &ServerViewAdvancedController::m_unicodeKeyboard;
        default:
            return nullptr;
    }
}

bool ServerViewAdvancedController::switchState(Tag tag) const {
    bool ServerViewAdvancedController::*member = switchFor(tag);
    // An unknown tag reads as off.
    return member && this->*member;
}

void ServerViewAdvancedController::switchChanged(int tag, bool on) {
    bool ServerViewAdvancedController::*member = switchFor(tag);
    if (!member)
        return;
    // The field is set before the toggle handlers run, since they read it.
    this->*member = on;
    if (tag == TouchScreenSwitch)
        toggleTouchscreen();
    else if (tag == ControlsEnabledSwitch)
        toggleControls();
    else
        updateServerFromView();
    reloadData();
}

void ServerViewAdvancedController::rowTapped(platform::IndexPath path) {
    // Value rows can be tapped only outside a session, where they are section 0; rows 0 to 3 are
    // Resolution, Colors, Audio and More options.
    if (m_isOnline || !m_si || path.section != 0)
        return;
    std::shared_ptr<ServerViewGenericDetailController> next;
    switch (path.row) {
        case 0:
            next = m_svr;
            break;
        case 1:
            next = m_svqc;
            break;
        case 2:
            next = m_svra;
            break;
        case 3:
            next = m_svrp;
            break;
        default:
            return;
    }
    // The same child screen is reused, so it is given the record again on each push.
    next->setServer(m_si);
    pushServerView(next);
}

}  // namespace pellam
