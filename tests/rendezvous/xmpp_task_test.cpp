// Tasks under the pump: stanzas routed by handler level, unanswered requests refused, timeouts
// that fall due with nothing else happening, and finished tasks deleted with their children.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rendezvous/xmpp/XmppNames.h"
#include "tls_test_server.h"
#include "xmpp_test_login.h"

namespace pellam::rendezvous {
namespace {

using test::kHangGuard;
using test::TlsTestServer;
using test::XmppTestLogin;

// What tasks saw, shared with the test thread.
struct Journal {
    // Appends under the lock and wakes every waiter, so that each waitFor checks again after every
    // line.
    void add(const std::string& line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
        changed.notify_all();
    }
    bool waitFor(const std::string& line)
    {
        std::unique_lock lock(mutex);
        // The predicate is checked under the lock before any wait. A line added before the call
        // still counts, and false means the line did not appear within kHangGuard.
        return changed.wait_for(lock, kHangGuard,
                                [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

std::string describe(const XmlElement& stanza)
{
    // A missing attribute leaves its field empty, which is why the expected entry for the presence
    // ends in two spaces.
    return stanza.name().local + " " + stanza.attr(QN_TYPE) + " " + stanza.attr(QN_ID);
}

// Sees every stanza and tries to take it, which a peek task cannot.
class PeekTask : public XmppTask {
public:
    PeekTask(XmppTaskParent* parent, Journal& journal) : XmppTask(parent, HL_PEEK), m_journal(journal) {}
    // The task does no work of its own and stays blocked, alive only to be shown stanzas.
    int ProcessStart() override { return STATE_BLOCKED; }
    bool HandleStanza(const XmlElement& stanza) override
    {
        // It returns true, yet the test expects the presence and the answer to reach the other
        // tasks, so this claim does not stop the routing.
        m_journal.add("peek " + describe(stanza));
        return true;
    }
    Journal& m_journal;
};

// Takes presences.
class PresenceTask : public XmppTask {
public:
    PresenceTask(XmppTaskParent* parent, Journal& journal) : XmppTask(parent, HL_TYPE), m_journal(journal) {}
    bool HandleStanza(const XmlElement& stanza) override
    {
        // Anything other than a presence is declined, so that it can go on to other handlers.
        if (stanza.name() != QN_PRESENCE)
            return false;
        QueueStanza(stanza);
        return true;
    }
    // Takes one queued presence at a time. STATE_START runs this again to drain the next one, and
    // STATE_BLOCKED waits when the queue is empty.
    int ProcessStart() override
    {
        auto stanza = NextStanza();
        if (!stanza)
            return STATE_BLOCKED;
        m_journal.add("presence from " + stanza->attr(QN_FROM));
        return STATE_START;
    }
    Journal& m_journal;
};

// Sends a request and waits for its answer from the JID it went to.
class RequestTask : public XmppTask {
public:
    RequestTask(XmppTaskParent* parent, Journal& journal) : XmppTask(parent, HL_SINGLE), m_journal(journal) {}
    // The test waits for this line as its sign that the task finished and was deleted.
    ~RequestTask() override { m_journal.add("request deleted"); }
    bool HandleStanza(const XmlElement& stanza) override
    {
        // The stanza must come from m_to and carry this task's id. The first result, from another
        // resource with the right id, fails this check and is left to other handlers.
        if (!MatchResponseIq(stanza, m_to, task_id()))
            return false;
        QueueStanza(stanza);
        return true;
    }
    int ProcessStart() override
    {
        XmlElement iq(QN_IQ);
        iq.setAttr(QN_TYPE, STR_GET);
        iq.setAttr(QN_TO, m_to.str());
        // The task id becomes the iq id, which is what MatchResponseIq compares against later.
        iq.setAttr(QN_ID, task_id());
        iq.addChild({"pellam:serverinfo", "query"});
        SendStanza(iq);
        // Moves to the response state at once; it runs ProcessResponse, which blocks until a
        // matching stanza is queued.
        return STATE_RESPONSE;
    }
    int ProcessResponse() override
    {
        auto stanza = NextStanza();
        if (!stanza)
            return STATE_BLOCKED;
        m_journal.add("answer from " + stanza->attr(QN_FROM));
        // The first accepted answer ends the task, and the test sees it deleted.
        return STATE_DONE;
    }
    Journal& m_journal;
    const Jid m_to{"bob@xmpp.test/x"};
};

TEST(XmppTask, StanzasReachTasksByHandlerLevelAndUnclaimedRequestsAreRefused)
{
    Journal journal;
    std::string refusal;
    TlsTestServer server;
    server.run([&](TlsTestServer::Connection& c) {
        if (!TlsTestServer::serveXmppLogin(c))
            return;
        const auto request = c.readUntil("</iq>");
        if (!request)
            return;
        // Reads the id of the client's request from its raw text, relying on single-quoted
        // attributes.
        const auto idStart = request->find("id='") + 4;
        const std::string id = request->substr(idStart, request->find('\'', idStart) - idStart);
        // The same id from the wrong resource comes first, then a presence, then a get that no
        // task handles.
        c.write("<iq type='result' id='" + id + "' from='bob@xmpp.test/other'/>"  // another resource
                "<presence from='bob@xmpp.test/x'/>"
                "<iq type='get' id='q1' from='bob@xmpp.test/x'><unknown xmlns='urn:x'/></iq>");
        // The client's reply to the unhandled get, kept for the checks below.
        refusal = c.readUntil("</iq>").value_or("");
        c.write("<message id='m1' from='bob@xmpp.test/x'/>"
                "<iq type='result' id='" + id + "' from='bob@xmpp.test/x'/>");
        c.waitForEnd();
    });
    XmppTestLogin login;
    login.login(XmppTestLogin::settings("alice", "pw", "xmpp.test", server.port(), server.caFile()));
    ASSERT_TRUE(login.waitForState(XmppEngine::STATE_OPEN));
    // The tasks are created and started on the worker thread, where the client lives.
    login.onWorker([&] {
        (new PeekTask(&login.client(), journal))->Start();
        (new PresenceTask(&login.client(), journal))->Start();
        (new RequestTask(&login.client(), journal))->Start();
    });
    ASSERT_TRUE(journal.waitFor("request deleted"));
    // Disconnecting lets the server's waitForEnd return, so that join can finish.
    login.onWorker([&] { login.client().Disconnect(); });
    server.join();

    // The peek task saw every stanza in order; the others saw only what they took.
    std::vector<std::string> peeked, taken;
    for (const std::string& line : journal.snapshot())
        (line.starts_with("peek ") ? peeked : taken).push_back(line);
    // There are five stanzas in all: the wrong-resource result, the presence, the get, the message
    // and the right result.
    ASSERT_EQ(peeked.size(), 5u);
    const char* kinds[] = {"peek iq result ", "peek presence  ", "peek iq get q1", "peek message  m1", "peek iq result "};
    for (std::size_t i = 0; i < peeked.size(); ++i)
        EXPECT_TRUE(peeked[i].starts_with(kinds[i])) << peeked[i];
    // Sorting makes the comparison independent of the order in which the tasks ran.
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<std::string>{"answer from bob@xmpp.test/x", "presence from bob@xmpp.test/x",
                                               "request deleted"}));
    EXPECT_NE(refusal.find("type='error'"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("id='q1'"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("to='bob@xmpp.test/x'"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"), std::string::npos);
    // Only the request was answered: neither the message nor the results got a reply.
    EXPECT_EQ(login.output().find("id='m1'"), std::string::npos);
}

// Times out twice, re-arming in between, then ends; its child ends with it.
class TimedTask : public XmppTask {
public:
    // The one-second timeout is the only thing that wakes this blocked task.
    TimedTask(XmppTaskParent* parent, Journal& journal) : XmppTask(parent), m_journal(journal) { set_timeout_seconds(1); }
    ~TimedTask() override { m_journal.add("timed deleted"); }
    int ProcessStart() override { return STATE_BLOCKED; }
    int OnTimeout() override
    {
        m_journal.add("timeout " + std::to_string(++m_timeouts));
        // After the first timeout, ResetTimeout re-arms it for another second. The second timeout
        // ends the task, so at least two seconds pass.
        if (m_timeouts == 2)
            return STATE_DONE;
        ResetTimeout();
        return STATE_BLOCKED;
    }
    Journal& m_journal;
    int m_timeouts = 0;
};

// The child blocks forever and ends only because its parent does.
class IdleChild : public XmppTask {
public:
    IdleChild(XmppTaskParent* parent, Journal& journal) : XmppTask(parent), m_journal(journal) {}
    ~IdleChild() override { m_journal.add("child deleted"); }
    int ProcessStart() override { return STATE_BLOCKED; }
    Journal& m_journal;
};

TEST(XmppTask, TimeoutsFallDueWithoutOtherTrafficAndFinishedTasksAreDeleted)
{
    Journal journal;
    XmppTestLogin login;  // no connection: only the pump's timer wakes the task
    int64_t started = 0;
    login.onWorker([&] {
        auto* task = new TimedTask(&login.client(), journal);
        (new IdleChild(task, journal))->Start();
        task->Start();
        // The pump's time just after the start is the baseline for the elapsed check below.
        started = login.pump().CurrentTime();
    });
    ASSERT_TRUE(journal.waitFor("child deleted"));
    int64_t ended = 0;
    login.onWorker([&] {
        ended = login.pump().CurrentTime();
        // The finished timed task is no longer among the client's children.
        EXPECT_TRUE(login.client().children().empty());
    });
    // Two one-second timeouts in a row mean at least 2000 between the two readings.
    EXPECT_GE(ended - started, 2000);
    const auto lines = journal.snapshot();
    // The parent's destructor logs before the child's.
    EXPECT_EQ(lines, (std::vector<std::string>{"timeout 1", "timeout 2", "timed deleted", "child deleted"}));
}

}  // namespace
}  // namespace pellam::rendezvous
