// Service discovery on the local network through the Avahi daemon: browsing one service type in a
// domain, and resolving a service found to its address, port and raw text record. Everything runs
// on the event loop of the thread that made the browser (the main thread in the program); nothing
// here blocks. A resolve that has no answer within its bound is dropped and reported as failed.
//
// A service counts once however many interfaces and protocols announce it: it is added when the
// first instance appears and removed when the last one goes. When the daemon goes away, every
// service is reported removed and the browser stops running.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace pellam::platform {

struct ServiceKey {
    std::string name;
    std::string type;
    std::string domain;
    auto operator<=>(const ServiceKey&) const = default;
};

struct ResolvedService {
    ServiceKey key;
    std::string hostName;
    sockaddr_storage address{};  // the service's address with its port
    socklen_t addressLength = 0;
    std::vector<uint8_t> txt;  // the text record in its wire form; empty when there is none
};

class ServiceBrowser {
public:
    struct Events {
        std::function<void(const ServiceKey&)> serviceAdded;
        std::function<void(const ServiceKey&)> serviceRemoved;
    };
    using ResolveDone = std::function<void(std::optional<ResolvedService>)>;

    ServiceBrowser();
    ~ServiceBrowser();
    ServiceBrowser(const ServiceBrowser&) = delete;
    ServiceBrowser& operator=(const ServiceBrowser&) = delete;

    // Why the last start() could not browse.
    struct StartFailure {
        bool daemonNotRunning = false;  // no Avahi daemon answers on the system bus
        std::string reason;             // in Avahi's words
    };

    // Browses for type ("_rdp._tcp", a trailing dot is allowed) in domain (empty: the default
    // domain). False when already running or when the daemon cannot be reached (startFailure()
    // says why).
    bool start(const std::string& type, const std::string& domain, Events events);
    // Why the last start() failed to browse; nothing after one that browses.
    const std::optional<StartFailure>& startFailure() const;
    // Stops browsing and drops every pending resolve without calling it. No event follows. Not
    // from inside the browser's own callbacks (the events and a resolve's answer).
    void stop();
    bool isRunning() const;

    // Resolves a service on the loop; done runs once, later, with the answer or with none when
    // the service does not resolve within bound, unless the browser stops first. Nothing
    // happens while the browser is not running.
    void resolve(const ServiceKey& key, std::chrono::milliseconds bound, ResolveDone done);
    // The resolves still waiting for an answer.
    std::size_t pendingResolves() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pellam::platform
