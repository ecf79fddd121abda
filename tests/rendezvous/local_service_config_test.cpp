// The configuration built without a configuration service: XMPP and STUN servers from the SRV
// records of the account's domain, the domain itself when there are none, the STUN setting when
// given. DNS is played by a resolver installed as GLib's default for this test program.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "fetch_harness.h"

namespace {

// Answers of the fake DNS, by record name; names not listed stall until cancelled.
struct SrvAnswer {
    // found false makes the lookup fail with NOT_FOUND. found true with no targets returns an
    // empty list, which the none.test entry uses.
    bool found;
    std::vector<std::pair<std::string, uint16_t>> targets;
};
// g_dnsMutex guards both the answer table and the query log, which SetUp and queries() touch as
// well as the resolver callback.
std::mutex g_dnsMutex;
std::map<std::string, SrvAnswer> g_dnsAnswers;
std::vector<std::string> g_dnsQueries;

// A GResolver subclass with no state of its own; only hooks in its class structure are replaced.
struct FakeResolver {
    GResolver parent;
};
struct FakeResolverClass {
    GResolverClass parent_class;
};

// G_DEFINE_TYPE generates fake_resolver_get_type and needs the fake_resolver_class_init and
// fake_resolver_init defined below.
G_DEFINE_TYPE(FakeResolver, fake_resolver, G_TYPE_RESOLVER)

void freeTargets(gpointer targets) {
    // Destroy notify for a task's result, so a target list that is never propagated is still freed
    // along with the task.
    g_resolver_free_targets(static_cast<GList*>(targets));
}

// Cancel handler for a name with no answer. It returns the cancelled error on the task and
// releases the reference held since g_task_new, so the task completes only through cancellation.
void returnCancelled(GCancellable* /*cancellable*/, gpointer task) {
    g_task_return_error_if_cancelled(G_TASK(task));
    g_object_unref(task);
}

// Logs every name asked for, then answers at once from the table. A name not in the table leaves
// the task pending until its cancellable fires; g_cancellable_connect runs the handler immediately
// if the cancellable is already cancelled.
void fakeLookupServiceAsync(GResolver* resolver, const gchar* rrname, GCancellable* cancellable,
                            GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(resolver, cancellable, callback, data);
    std::lock_guard lock(g_dnsMutex);
    g_dnsQueries.emplace_back(rrname);
    const auto answer = g_dnsAnswers.find(rrname);
    if (answer == g_dnsAnswers.end()) {
        g_cancellable_connect(cancellable, G_CALLBACK(returnCancelled), task, nullptr);
        return;
    }
    if (!answer->second.found) {
        g_task_return_new_error(task, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "no records");
    } else {
        // Targets are appended in table order with priority and weight 0, so the expected lists
        // can compare in that order.
        GList* targets = nullptr;
        for (const auto& [host, port] : answer->second.targets)
            targets = g_list_append(targets, g_srv_target_new(host.c_str(), port, 0, 0));
        g_task_return_pointer(task, targets, freeTargets);
    }
    g_object_unref(task);
}

GList* fakeLookupServiceFinish(GResolver* /*resolver*/, GAsyncResult* result, GError** error) {
    // Hands the caller the target list or sets error from the task.
    return static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), error));
}

void fake_resolver_class_init(FakeResolverClass* klass) {
    // Only service lookups are overridden; any other kind of lookup uses the base class.
    klass->parent_class.lookup_service_async = fakeLookupServiceAsync;
    klass->parent_class.lookup_service_finish = fakeLookupServiceFinish;
}

void fake_resolver_init(FakeResolver* /*self*/) {}

}  // namespace

namespace pellam::rendezvous {
namespace {

using test::FetchHarness;
using test::FetchOutcome;
using Fetcher = PellamServiceConfigurationFetcher;

class LocalConfig : public ::testing::Test {
protected:
    // Installed once for the suite as the process default resolver. g_resolver_set_default keeps
    // its own reference, so the local one is released.
    static void SetUpTestSuite() {
        GResolver* fake = G_RESOLVER(g_object_new(fake_resolver_get_type(), nullptr));
        g_resolver_set_default(fake);
        g_object_unref(fake);
    }
    void SetUp() override {
        std::lock_guard lock(g_dnsMutex);
        // srv.test has both records, plain.test has neither, and none.test has an empty XMPP
        // answer. Every other name (slow.test, for example) stalls.
        g_dnsAnswers = {
            {"_xmpp-client._tcp.srv.test", {true, {{"x1.srv.test", 5223}, {"x2.srv.test", 5222}}}},
            {"_stun._udp.srv.test", {true, {{"stun.srv.test", 3479}}}},
            {"_xmpp-client._tcp.plain.test", {false, {}}},
            {"_stun._udp.plain.test", {false, {}}},
            {"_xmpp-client._tcp.none.test", {true, {}}},  // the target "." : no XMPP service
        };
        // The query log starts empty for each test, so queries() sees only that test's lookups.
        g_dnsQueries.clear();
    }
    static std::vector<std::string> queries() {
        std::lock_guard lock(g_dnsMutex);
        return g_dnsQueries;
    }
};

// Runs one fetch for the account, with only the STUN setting filled in.
FetchOutcome buildFor(const std::string& account, const std::string& stunServer = {}) {
    RendezvousSettings settings;
    settings.stunServer = stunServer;
    return test::fetchOnce(settings, account);
}

TEST_F(LocalConfig, ServersFromTheAccountsDomain) {
    // hosts only gives the nested brace lists the type std::vector<HostAddress> inside the
    // aggregate initialiser.
    const auto hosts = [](std::vector<HostAddress> list) { return list; };
    const struct {
        const char* why;
        const char* account;
        const char* stunSetting;
        std::vector<HostAddress> xmpp;
        std::vector<HostAddress> stun;
    } kCases[] = {
        {"SRV records, in the resolver's order", "alice@srv.test", "",
         hosts({{"x1.srv.test", 5223}, {"x2.srv.test", 5222}}), hosts({{"stun.srv.test", 3479}})},
        {"no records: the domain on the standard ports", "Alice@Plain.Test/res", "",
         hosts({{"plain.test", 5222}}), hosts({{"plain.test", 3478}})},
        {"a domain alone is an account too", "plain.test", "", hosts({{"plain.test", 5222}}),
         hosts({{"plain.test", 3478}})},
        {"the STUN setting wins", "alice@srv.test", "stun.example:3480",
         hosts({{"x1.srv.test", 5223}, {"x2.srv.test", 5222}}), hosts({{"stun.example", 3480}})},
        {"the STUN setting without port", "alice@plain.test", "stun.example",
         hosts({{"plain.test", 5222}}), hosts({{"stun.example", 3478}})},
        {"an unusable STUN setting names no STUN server",
         "alice@plain.test",
         "stun.example:0",
         hosts({{"plain.test", 5222}}),
         {}},
        {"the domain offers no XMPP service",
         "alice@none.test",
         "stun.example",
         {},
         hosts({{"stun.example", 3478}})},
        {"no domain to look up", "alice@", "", {}, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const FetchOutcome outcome = buildFor(c.account, c.stunSetting);
        EXPECT_EQ(outcome.status, Fetcher::FETCH_OK);
        EXPECT_EQ(outcome.config.xmpp_servers, c.xmpp);
        EXPECT_EQ(outcome.config.stun_servers, c.stun);
        // Nothing but servers: the identity and TLS stay the account's and the client's.
        EXPECT_EQ(outcome.config.vhost, "");
        EXPECT_EQ(outcome.config.node_name, "");
        EXPECT_EQ(outcome.config.use_tls, -1);
        EXPECT_EQ(outcome.config.use_allocator, 0);
    }
}

// With a STUN setting, only the XMPP SRV name is queried; the _stun._udp lookup never takes place.
TEST_F(LocalConfig, StunSettingSkipsTheStunLookup) {
    buildFor("alice@srv.test", "stun.example");
    EXPECT_EQ(queries(), std::vector<std::string>{"_xmpp-client._tcp.srv.test"});
}

// slow.test is missing from the table, so its lookup waits for cancellation. Stop() on the worker
// must report one FETCH_ERROR with the Cancelled code before it returns.
TEST_F(LocalConfig, StopEndsAHangingLookupAtOnce) {
    FetchHarness harness(RendezvousSettings{});
    harness.fetch("alice@slow.test");  // not in the table: the look-up hangs
    harness.onWorker([&] {
        EXPECT_TRUE(harness.fetcher().isFetching());
        harness.fetcher().Stop();
        ASSERT_EQ(harness.outcomes().size(), 1u);
        EXPECT_EQ(harness.outcomes()[0].status, Fetcher::FETCH_ERROR);
        EXPECT_EQ(harness.outcomes()[0].code, static_cast<int>(HttpsError::Cancelled));
    });
    // Queuing an empty job lets any pending callback run first. The count stays at one, so the
    // cancelled task's later completion adds no second outcome.
    harness.onWorker([] {});  // the resolver's late answer to the cancelled look-up is dropped
    EXPECT_EQ(harness.outcomes().size(), 1u);
}

}  // namespace
}  // namespace pellam::rendezvous
