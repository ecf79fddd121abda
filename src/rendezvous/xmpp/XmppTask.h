// A protocol task of the XMPP client, stepped by the pump on the worker thread. A task is created
// with new under its parent (the client or another task), which owns it from then on; the pump
// deletes it once it is done, with every task under it. Its steps return the next state; a blocked
// task waits until a stanza it took or its timeout (seconds, on the monotonic clock, re-armed at
// every change of state) wakes it. Tasks see incoming stanzas by handler level: peek tasks all see
// each one and cannot take it; then single (responses to own requests), sender, type and all, in
// that order, until one task takes it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "rendezvous/runtime/SlotOwner.h"
#include "rendezvous/xmpp/Jid.h"
#include "rendezvous/xmpp/XmlElement.h"
#include "rendezvous/xmpp/XmppEngine.h"
#include "rendezvous/xmpp/XmppTaskParent.h"

namespace pellam::rendezvous {

class XmppTask : public XmppTaskParent, public SlotOwner {
public:
    enum State {
        STATE_BLOCKED = -1,  // as a step's result: wait for a wake-up, then repeat the step
        STATE_INIT = 0,      // not started
        STATE_START = 1,
        STATE_DONE = 2,
        STATE_ERROR = 3,
        STATE_RESPONSE = 4,
    };
    enum HandlerLevel {
        HL_NONE = 0,
        HL_PEEK = 1,
        HL_SINGLE = 2,
        HL_SENDER = 3,
        HL_TYPE = 4,
        HL_ALL = 5,
    };

    XmppTask(XmppTaskParent* parent, HandlerLevel level = HL_NONE);
    ~XmppTask() override;

    // Starts the task: its first step runs from the pump, and its timeout begins.
    void Start();
    // Ends the task and every task under it without further steps.
    void Abort();

    int GetState() const { return m_state; }
    bool IsDone() const { return m_state == STATE_DONE || m_state == STATE_ERROR; }
    bool IsBlocked() const { return m_blocked; }
    XmppTaskParent* GetParent() const { return m_parent; }
    HandlerLevel handlerLevel() const { return m_level; }
    // An id unique in the client's connection, for the task's requests.
    const std::string& task_id() const { return m_id; }

    void set_timeout_seconds(int seconds) { m_timeoutSeconds = seconds; }
    int timeout_seconds() const { return m_timeoutSeconds; }
    // Arms the timeout again from now (no timeout when the seconds are 0 or the task is not
    // running).
    void ResetTimeout();
    // Monotonic milliseconds at which the timeout falls due; 0 for none.
    int64_t deadline() const { return m_deadline; }

protected:
    virtual int ProcessStart() = 0;
    virtual int ProcessResponse() { return STATE_DONE; }
    virtual int OnTimeout() { return STATE_ERROR; }
    // Whether the task takes the stanza. A task that takes one queues it (QueueStanza).
    virtual bool HandleStanza(const XmlElement&) { return false; }

    // Keeps a copy of the stanza for a later step and wakes the task.
    void QueueStanza(const XmlElement& stanza);
    // The oldest queued stanza, or null.
    std::unique_ptr<XmlElement> NextStanza();
    XmppEngine::Error SendStanza(const XmlElement& stanza);
    // Lets a blocked task step again.
    void Wake();

    // True for the answer to this task's request with this id sent to to (IsReplyTo, with the
    // client's own JID).
    bool MatchResponseIq(const XmlElement& stanza, const Jid& to, const std::string& id) const;
    // True for an iq of this type whose first child element has this name.
    static bool MatchRequestIq(const XmlElement& stanza, const std::string& type,
                               const QName& childName);

private:
    friend class XmppClient;
    friend class XmppPump;
    bool IsRunning() const { return m_state == STATE_START || m_state == STATE_RESPONSE; }
    bool IsRunnable() const { return IsRunning() && !m_blocked; }
    void Step();
    void CheckTimeout(int64_t now);
    void Apply(int next);

    XmppTaskParent* m_parent;
    HandlerLevel m_level;
    std::string m_id;
    int m_state = STATE_INIT;
    bool m_blocked = false;
    int m_timeoutSeconds = 0;
    int64_t m_deadline = 0;
    std::deque<std::unique_ptr<XmlElement>> m_stanzas;
};

}  // namespace pellam::rendezvous
