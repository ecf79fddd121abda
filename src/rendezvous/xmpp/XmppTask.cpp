/*
 * Runs one protocol task: construction files it under its parent and, with a handler level, with
 * the client; Start wakes the pump, which calls Step, and every step's or timeout's result goes
 * through Apply, which blocks the task, ends it with its subtree aborted, or moves it on and
 * re-arms the timeout.
 */
#include "rendezvous/xmpp/XmppTask.h"

#include "rendezvous/xmpp/IqReply.h"
#include "rendezvous/xmpp/XmppClient.h"
#include "rendezvous/xmpp/XmppNames.h"
#include "rendezvous/xmpp/XmppPump.h"

namespace pellam::rendezvous {

XmppTask::XmppTask(XmppTaskParent* parent, HandlerLevel level)
    : XmppTaskParent(parent->GetClient()),
      m_parent(parent),
      m_level(level),
      m_id(parent->GetClient()->NextId()) {
    m_parent->AddChild(this);
    if (m_level != HL_NONE)
        GetClient()->AddXmppTask(this, m_level);
}

// The client lets go of the task first; leaving the parent's list then keeps the parent from
// deleting it a second time when its own children are deleted.
XmppTask::~XmppTask() {
    if (m_level != HL_NONE)
        GetClient()->RemoveXmppTask(this);
    m_parent->RemoveChild(this);
    DeleteChildren();
}

void XmppTask::Start() {
    if (m_state != STATE_INIT)
        return;
    m_state = STATE_START;
    ResetTimeout();
    GetClient()->pump().WakeTasks();
}

void XmppTask::Abort() {
    if (IsDone())
        return;
    m_state = STATE_DONE;
    m_deadline = 0;
    for (XmppTask* child : children()) child->Abort();
    GetClient()->pump().WakeTasks();
}

void XmppTask::ResetTimeout() {
    // Example: 30 seconds at pump time 5000 ms gives a deadline of 35000; zero seconds or a task
    // that is not running gives 0, and nothing is scheduled.
    m_deadline = m_timeoutSeconds > 0 && IsRunning()
                     ? GetClient()->pump().CurrentTime() + int64_t(m_timeoutSeconds) * 1000
                     : 0;
    if (m_deadline != 0)
        GetClient()->pump().ScheduleTimeout(m_deadline);
}

void XmppTask::QueueStanza(const XmlElement& stanza) {
    m_stanzas.push_back(stanza.clone());
    Wake();
}

std::unique_ptr<XmlElement> XmppTask::NextStanza() {
    if (m_stanzas.empty())
        return nullptr;
    auto stanza = std::move(m_stanzas.front());
    m_stanzas.pop_front();
    return stanza;
}

XmppEngine::Error XmppTask::SendStanza(const XmlElement& stanza) {
    return GetClient()->SendStanza(stanza);
}

void XmppTask::Wake() {
    m_blocked = false;
    if (IsRunning())
        GetClient()->pump().WakeTasks();
}

void XmppTask::Step() {
    if (!IsRunnable())
        return;
    Apply(m_state == STATE_START ? ProcessStart() : ProcessResponse());
}

void XmppTask::CheckTimeout(int64_t now) {
    if (!IsRunning() || m_deadline == 0 || now < m_deadline)
        return;
    // Cleared before OnTimeout, so a timeout fires once; Apply arms a new one only if the state
    // changes.
    m_deadline = 0;
    Apply(OnTimeout());
}

void XmppTask::Apply(int next) {
    if (IsDone())
        return;  // aborted during the step
    if (next == STATE_BLOCKED) {
        // State and deadline stay as they are, so the same step repeats after Wake while the
        // timeout keeps running.
        m_blocked = true;
        return;
    }
    m_blocked = false;
    if (next == STATE_DONE || next == STATE_ERROR) {
        m_state = next;
        m_deadline = 0;
        // No child keeps running under a finished task.
        for (XmppTask* child : children()) child->Abort();
        GetClient()->pump().WakeTasks();
        return;
    }
    if (next != m_state) {
        m_state = next;
        ResetTimeout();
    }
}

bool XmppTask::MatchResponseIq(const XmlElement& stanza, const Jid& to,
                               const std::string& id) const {
    return IsReplyTo(stanza, id, to, GetClient()->jid());
}

bool XmppTask::MatchRequestIq(const XmlElement& stanza, const std::string& type,
                              const QName& childName) {
    if (stanza.name() != QN_IQ || stanza.attr(QN_TYPE) != type)
        return false;
    // Only the first child element is checked.
    const XmlElement* child = stanza.firstChild();
    return child && child->name() == childName;
}

}  // namespace pellam::rendezvous
