// A configuration fetcher on a running worker thread, driven from the test thread, with every
// SignalDone it emits recorded in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rendezvous/config/PellamServiceConfigurationFetcher.h"

namespace pellam::rendezvous::test {

constexpr Millis kHangGuard{60000};

struct FetchOutcome {
    PellamServiceConfigurationFetcher::FetchStatus status;
    int code;
    PellamServiceConfig config;
    SignInFailure failure;
};

class FetchHarness {
public:
    explicit FetchHarness(const RendezvousSettings& settings) {
        m_worker.start();
        onWorker([&] {
            m_fetcher = std::make_unique<PellamServiceConfigurationFetcher>(m_worker, settings);
            m_fetcher->SetProductId("rdp", "1.0");
            m_fetcher->SignalDone.connect(
                this, [this](auto status, int code, const auto& config, const auto& failure) {
                    std::lock_guard lock(m_mutex);
                    m_outcomes.push_back({status, code, config, failure});
                    m_changed.notify_all();
                });
        });
    }
    ~FetchHarness() {
        onWorker([&] { m_fetcher.reset(); });
        m_worker.quit();
        m_worker.join(kHangGuard);
    }

    // Runs fn on the worker with the fetcher and waits for it.
    template <class Fn>
    void onWorker(Fn fn) {
        ASSERT_TRUE(m_worker.send([&] { fn(); }, kHangGuard));
    }
    void fetch(const std::string& account) {
        onWorker([&] { m_fetcher->FetchXmppServiceInfo(account); });
    }
    PellamServiceConfigurationFetcher& fetcher() { return *m_fetcher; }

    // Waits until count outcomes have arrived (hang guard only); returns all of them.
    std::vector<FetchOutcome> waitForOutcomes(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kHangGuard, [&] { return m_outcomes.size() >= count; });
        return m_outcomes;
    }
    std::vector<FetchOutcome> outcomes() {
        std::lock_guard lock(m_mutex);
        return m_outcomes;
    }

private:
    WorkerThread m_worker;
    std::unique_ptr<PellamServiceConfigurationFetcher> m_fetcher;  // touched on the worker only
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<FetchOutcome> m_outcomes;
};

// One fetch for account on a fresh harness; its one outcome.
inline FetchOutcome fetchOnce(const RendezvousSettings& settings, const std::string& account) {
    FetchHarness harness(settings);
    harness.fetch(account);
    const auto outcomes = harness.waitForOutcomes(1);
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.empty() ? FetchOutcome{PellamServiceConfigurationFetcher::FETCH_ERROR, -1, {}}
                            : outcomes.front();
}

}  // namespace pellam::rendezvous::test
