/*
 * Gets a sign-in's service configuration in one of two ways. With no configHost set, it builds one
 * locally from DNS. Otherwise it makes an HTTPS GET to configHost. Each way ends in finish(),
 * which emits SignalDone. Early outcomes go through finishLater, so the signal never fires inside
 * FetchXmppServiceInfo. Stop() reports Cancelled for a fetch still in progress.
 */
#include "rendezvous/config/PellamServiceConfigurationFetcher.h"

#include <algorithm>

#include "rendezvous/config/ServiceConfigParsing.h"
#include "rendezvous/config/UrlEncode.h"
#include "rendezvous/xmpp/Jid.h"

namespace pellam::rendezvous {

namespace {

// "host" or "host:port" with a usable host and port.
bool isServiceHost(const std::string& host) {
    // A colon means a port, which must parse with the host as a socket address.
    if (host.find(':') != std::string::npos)
        return !StringToSocketAddress(host).isEmpty();
    return IsHostName(host);
}

}  // namespace

PellamServiceConfigurationFetcher::PellamServiceConfigurationFetcher(WorkerThread& worker,
                                                                     RendezvousSettings settings)
    : m_worker(worker),
      m_settings(std::move(settings)),
      m_request(worker.context()),
      m_local(worker.context()) {}

void PellamServiceConfigurationFetcher::SetProductId(const std::string& product,
                                                     const std::string& version) {
    // Used by the next request sent to the service.
    m_productId = product;
    m_version = version;
}

bool PellamServiceConfigurationFetcher::isFetching() const {
    // A zero-delay result that has not run yet still counts, so Stop can turn it into Cancelled.
    return m_request.isRunning() || m_local.isRunning() ||
           (m_pendingResult && m_pendingResult->isPending());
}

void PellamServiceConfigurationFetcher::FetchXmppServiceInfo(const std::string& account) {
    // Any fetch still running ends with a Cancelled signal before the new one begins.
    Stop();
    if (m_settings.configHost.empty())
        buildLocally(account);
    else
        fetchFromService(account);
}

void PellamServiceConfigurationFetcher::Stop() {
    if (!isFetching())
        return;
    m_request.cancel();
    m_local.cancel();
    m_pendingResult.reset();
    // Reported at once, from inside Stop.
    finish(FETCH_ERROR, static_cast<int>(HttpsError::Cancelled), {});
}

std::string PellamServiceConfigurationFetcher::RequestPath(const std::string& account,
                                                           const std::string& product,
                                                           const std::string& version) {
    // product and version are added only when non-empty, and each value is URL-encoded.
    std::string path = "/service/?uid=" + UrlEncode(account) + "&os=iphone";
    if (!product.empty())
        path += "&pid=" + UrlEncode(product);
    if (!version.empty())
        path += "&ver=" + UrlEncode(version);
    return path;
}

void PellamServiceConfigurationFetcher::fetchFromService(const std::string& account) {
    // An unusable host is reported as a Protocol failure, without any request.
    if (!isServiceHost(m_settings.configHost)) {
        finishLater(FETCH_ERROR, static_cast<int>(HttpsError::Protocol), {});
        return;
    }
    HttpsGet::Request request;
    request.url = "https://" + m_settings.configHost + RequestPath(account, m_productId, m_version);
    request.caFile = m_settings.caFile;
    request.timeout = m_settings.configTimeout;
    // A configTimeout shorter than kConnectBound also shortens the connect phase.
    request.connectTimeout = std::min(kConnectBound, m_settings.configTimeout);
    request.maxAnswerBytes = kMaxAnswerBytes;
    m_request.start(request, [this](const HttpsGet::Result& result) { onAnswer(result); });
}

void PellamServiceConfigurationFetcher::buildLocally(const std::string& account) {
    const Jid jid(account);
    // An account whose domain is no host name has nothing to look up.
    if (!IsHostName(jid.domain())) {
        // Nothing to look up: a configuration without servers, which the sign-in refuses.
        finishLater(FETCH_OK, 0, {});
        return;
    }
    m_local.start(jid.domain(), m_settings.stunServer,
                  [this](const PellamServiceConfig& config) { finish(FETCH_OK, 0, config); });
}

void PellamServiceConfigurationFetcher::onAnswer(const HttpsGet::Result& result) {
    // A refused certificate comes first, then a missing libcurl, then other transfer errors, then
    // a status other than 200 (code 0). Only a 200 answer is parsed.
    if (!result.certificateProblem.empty())
        finish(FETCH_ERROR, static_cast<int>(result.error), {},
               {SignInFailure::Cause::CertificateRefused, m_settings.configHost,
                result.certificateProblem});
    else if (result.error == HttpsError::NoLibrary)
        finish(FETCH_ERROR, static_cast<int>(result.error), {},
               {SignInFailure::Cause::NoHttpsLibrary, m_settings.configHost, {}});
    else if (result.error != HttpsError::None)
        finish(FETCH_ERROR, static_cast<int>(result.error), {});
    else if (result.status != 200)
        finish(FETCH_ERROR, 0, {});
    else
        finish(FETCH_OK, 0, ParseServiceConfig(result.body));
}

void PellamServiceConfigurationFetcher::finishLater(FetchStatus status, int code,
                                                    PellamServiceConfig config) {
    // The result is captured by value. The call is kept in m_pendingResult until it runs, which
    // isFetching checks.
    m_pendingResult = m_worker.postDelayed(Millis{0}, [this, status, code, config] {
        // Idle again before the signal: a slot may start the next fetch. The call being run stays
        // valid until it returns.
        const auto running = std::move(m_pendingResult);
        finish(status, code, config);
    });
}

void PellamServiceConfigurationFetcher::finish(FetchStatus status, int code,
                                               const PellamServiceConfig& config,
                                               const SignInFailure& failure) {
    SignalDone.emit(status, code, config, failure);
}

}  // namespace pellam::rendezvous
