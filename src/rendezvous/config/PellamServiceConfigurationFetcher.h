// Fetches the service configuration before each sign-in: from the configuration service over HTTPS
// when a configuration host is set, otherwise built locally from the account's domain (see
// LocalServiceConfig). Lives on the rendezvous worker thread: every call, and SignalDone, happen
// there. It may be built elsewhere before it is used; destroy it on the worker, or after the worker
// has ended, and Stop() a fetch on the worker first so that the resolver can release a cancelled
// look-up there.
//
// The configuration names servers only. Whoever signs in keeps the account's own domain and user
// name for the TLS name check and authentication, and connects to the first of xmpp_servers; vhost
// and node_name are parsed but are not applied to the identity, and use_tls never turns TLS off.
//
// A request goes to https://<configuration host>/service/?uid=<account>&os=iphone[&pid=..][&ver=..]
// with the peer's certificate and name verified (system store plus the CA-file setting), no
// redirects, no proxy, the time-out setting for the whole fetch (connecting at most kConnectBound
// of it), and an answer of at most kMaxAnswerBytes. Any failure, a status other than 200 and an
// answer cut short end the fetch with FETCH_ERROR; nothing is retried.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "rendezvous/config/HttpsGet.h"
#include "rendezvous/config/LocalServiceConfig.h"
#include "rendezvous/config/PellamServiceConfig.h"
#include "rendezvous/config/RendezvousSettings.h"
#include "rendezvous/runtime/Signal.h"
#include "rendezvous/runtime/WorkerThread.h"
#include "rendezvous/xmpp/SignInFailure.h"

namespace pellam::rendezvous {

class PellamServiceConfigurationFetcher {
public:
    enum FetchStatus { FETCH_OK = 0, FETCH_ERROR = 1 };

    static constexpr std::chrono::milliseconds kConnectBound{10000};
    static constexpr std::size_t kMaxAnswerBytes = 16 * 1024;

    PellamServiceConfigurationFetcher(WorkerThread& worker, RendezvousSettings settings);
    // Ends a fetch in flight without SignalDone.
    ~PellamServiceConfigurationFetcher() = default;
    PellamServiceConfigurationFetcher(const PellamServiceConfigurationFetcher&) = delete;
    PellamServiceConfigurationFetcher& operator=(const PellamServiceConfigurationFetcher&) = delete;

    // Product id and version sent with each request ("pid", "ver").
    void SetProductId(const std::string& product, const std::string& version);

    // Starts a fetch for the account name as the user typed it (node@domain, or a domain alone);
    // a fetch still in flight first ends as by Stop(). Returns at once; SignalDone follows later,
    // never from inside this call.
    void FetchXmppServiceInfo(const std::string& account);

    // Ends a fetch in flight at once, emitting SignalDone(FETCH_ERROR, HttpsError::Cancelled (6),
    // empty configuration) before it returns. Does nothing when idle.
    void Stop();

    bool isFetching() const;

    // Once for each fetch that ends: (FETCH_OK, 0, configuration), or (FETCH_ERROR, code, empty
    // configuration) where code is an HttpsError value, 0 when a status other than 200 came back.
    // A configuration without XMPP servers is still FETCH_OK. The failure names the configuration
    // host when its certificate was refused (cause None otherwise). Both live only during the
    // emission.
    Signal<FetchStatus, int, const PellamServiceConfig&, const SignInFailure&> SignalDone;

    // "/service/?uid=<account>&os=iphone", then "&pid=<product>" and "&ver=<version>" when not
    // empty; the values URL-encoded.
    static std::string RequestPath(const std::string& account, const std::string& product,
                                   const std::string& version);

private:
    void fetchFromService(const std::string& account);
    void buildLocally(const std::string& account);
    void onAnswer(const HttpsGet::Result& result);
    void finishLater(FetchStatus status, int code, PellamServiceConfig config);
    void finish(FetchStatus status, int code, const PellamServiceConfig& config,
                const SignInFailure& failure = {});

    WorkerThread& m_worker;
    RendezvousSettings m_settings;
    std::string m_productId;
    std::string m_version;
    HttpsGet m_request;
    LocalServiceConfig m_local;
    std::unique_ptr<WorkerThread::DelayedCall> m_pendingResult;  // a result known at the start
};

}  // namespace pellam::rendezvous
