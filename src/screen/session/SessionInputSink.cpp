/*
 * Passes pointer and key records unchanged to the session controller. Input settings are built
 * fresh from the referenced facts on each call, so a changed record takes effect without
 * rebuilding the sink.
 */
#include "screen/session/SessionInputSink.h"

#include "core/session/SessionScreens.h"

namespace pellam {

SessionInputSink::SessionInputSink(SessionScreenEvents& cc, const SessionFacts& facts)
    : m_cc(cc), m_facts(facts) {}

void SessionInputSink::sendPointerInput(const _rfbPointerEventMsg& event) {
    m_cc.sendPointerInput(event);
}

void SessionInputSink::sendKeyInput(const _rfbKeyEventMsg& event) {
    m_cc.sendKeyInput(event);
}

InputSettings SessionInputSink::inputSettings() const {
    InputSettings settings;
    settings.computerType = m_facts.computerType;
    settings.controlsEnabled = m_facts.controlsEnabled;
    settings.isTouchScreen = m_facts.isTouchScreen;
    // A touch screen always reports isQuendel as false, whatever the record holds.
    settings.isQuendel = m_facts.isQuendel && !m_facts.isTouchScreen;
    settings.screenView = m_facts.screenView;
    settings.momentum = m_facts.momentum;
    return settings;
}

}  // namespace pellam
