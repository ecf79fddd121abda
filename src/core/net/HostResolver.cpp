/*
 * Runs getaddrinfo and getnameinfo on detached threads, so a caller waits no longer than its
 * bound. lookUp does the blocking resolve, and runBounded starts the thread and waits on a
 * condition variable for its answer. resolve reports a timeout as EAI_AGAIN, nameInfo reports it
 * as none, and resolveAsync skips the wait and passes the answer to its callback.
 */
#include "core/net/HostResolver.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>

namespace pellam {

namespace {

ResolveResult lookUp(const std::string& host, const std::string& service, HostResolver::Kind kind) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    // Hints (TCP stream, any family) apply only to Kind::Stream; Kind::Any passes none, so each
    // address may come back once per socket type.
    int rc = ::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(),
                           kind == HostResolver::Kind::Stream ? &hints : nullptr, &list);
    ResolveResult result;
    if (rc != 0) {
        result.error = ::gai_strerror(rc);
        result.code = rc;
        return result;
    }
    for (addrinfo* ai = list; ai; ai = ai->ai_next)
        result.addresses.emplace_back(ai->ai_addr, ai->ai_addrlen);
    ::freeaddrinfo(list);
    // A success with no addresses becomes a failure, so ok() and the error text agree.
    if (result.addresses.empty()) {
        result.code = EAI_NONAME;
        result.error = ::gai_strerror(EAI_NONAME);
    }
    return result;
}

// Runs work on a detached thread and waits for its answer at most bound. The shared state keeps
// whatever the thread touches alive after the caller has given up.
template <typename T>
std::optional<T> runBounded(std::function<T()> work, std::chrono::milliseconds bound) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> answer;
    };
    auto shared = std::make_shared<Shared>();
    try {
        // The thread holds its own copies of shared and work, so one that finishes after the
        // caller has returned still writes into live state.
        std::thread([shared, work = std::move(work)] {
            T answer = work();
            {
                std::lock_guard lock(shared->mutex);
                shared->answer = std::move(answer);
            }
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;  // no thread to be had: the look-up fails like any other
    }
    std::unique_lock lock(shared->mutex);
    // The predicate covers spurious wake-ups and an answer that came before the wait began. After
    // the bound, answer is still empty and the caller gets none.
    shared->done.wait_for(lock, bound, [&] { return shared->answer.has_value(); });
    return shared->answer;
}

}  // namespace

ResolveResult HostResolver::resolve(const std::string& host, const std::string& service, Kind kind,
                                    std::chrono::milliseconds bound) {
    // Captures by value, because the thread may outlive this call.
    auto answer = runBounded<ResolveResult>([=] { return lookUp(host, service, kind); }, bound);
    if (answer)
        return *answer;
    ResolveResult late;
    late.code = EAI_AGAIN;
    late.error = "the name look-up timed out";
    return late;
}

void HostResolver::resolveAsync(const std::string& host, const std::string& service, Kind kind,
                                std::function<void(ResolveResult)> done) {
    try {
        // done runs on the new thread; only when no thread can be started does it run on the
        // caller's thread, before this returns.
        std::thread([=] { done(lookUp(host, service, kind)); }).detach();
    } catch (const std::system_error& e) {
        ResolveResult failed;
        failed.code = EAI_SYSTEM;
        failed.error = e.what();
        done(failed);
    }
}

std::optional<std::pair<std::string, std::string>> HostResolver::nameInfo(
    const SocketAddress& address, int flags, std::chrono::milliseconds bound) {
    using Names = std::optional<std::pair<std::string, std::string>>;
    auto answer = runBounded<Names>(
        [address, flags]() -> Names {
            char host[1025];
            char service[32];
            if (::getnameinfo(address.data(), address.length(), host, sizeof host, service,
                              sizeof service, flags) != 0)
                return std::nullopt;
            return std::make_pair(std::string(host), std::string(service));
        },
        bound);
    return answer ? *answer : std::nullopt;
}

}  // namespace pellam
