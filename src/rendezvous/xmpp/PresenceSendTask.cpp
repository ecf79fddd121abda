/*
 * Send builds the presence and keeps it. ProcessStart, run once the task starts, sends it and ends
 * the task, and it fails when Send was never called.
 */
#include "rendezvous/xmpp/PresenceSendTask.h"

#include <ctime>

#include "rendezvous/xmpp/XmppNames.h"

namespace pellam::rendezvous {

namespace {

const std::string NS_DELAY = "jabber:x:delay";

// "%Y%m%dT%H:%M:%S" in UTC, whatever the local time zone.
std::string stamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    // gmtime_r gives UTC whatever the local zone; 32 characters hold the 17-character stamp and
    // its terminator.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H:%M:%S", &utc);
    return text;
}

}  // namespace

void PresenceSendTask::Send(std::chrono::system_clock::time_point now) {
    m_stanza = std::make_unique<XmlElement>(QN_PRESENCE);
    m_stanza->addChild(QName(NS_CLIENT, "show"))->addText("offline");
    m_stanza->addChild(QName(NS_CLIENT, "priority"))->addText("-127");
    m_stanza->addChild(QName(NS_DELAY, "x"))->setAttr("stamp", stamp(now));
}

int PresenceSendTask::ProcessStart() {
    if (!m_stanza)
        return STATE_ERROR;
    // Only ERROR_NONE from the engine counts as sent.
    return SendStanza(*m_stanza) == XmppEngine::ERROR_NONE ? STATE_DONE : STATE_ERROR;
}

}  // namespace pellam::rendezvous
