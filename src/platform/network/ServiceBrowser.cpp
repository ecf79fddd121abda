/*
 * Browses and resolves services through an Avahi client running on an AvahiQtPoll, so every
 * callback arrives on the loop of the thread that called start. ServiceBrowser forwards its calls
 * to Impl. Impl owns the connection, counts the instances of each service, and keeps pending
 * resolves by id. Avahi's callbacks reach Impl through the Impl or Resolve pointer passed as
 * userdata. A broken client or browser goes through failed(). Every resolve ends in finishResolve,
 * whether Avahi answers or its timer runs out.
 */
#include "platform/network/ServiceBrowser.h"

#include <cstring>
#include <map>
#include <utility>

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <netinet/in.h>

#include <QDebug>

#include "platform/network/AvahiQtPoll.h"
#include "platform/system/RunLoop.h"

namespace pellam::platform {

namespace {

// The first call, with no buffer, gives the size needed; the second fills the buffer, and the
// resize keeps only the bytes it wrote. A null list gives an empty vector.
std::vector<uint8_t> wireForm(AvahiStringList* txt) {
    if (!txt)
        return {};
    std::vector<uint8_t> bytes(avahi_string_list_serialize(txt, nullptr, 0));
    bytes.resize(avahi_string_list_serialize(txt, bytes.data(), bytes.size()));
    return bytes;
}

// The socket address of a resolved service; false for a family we cannot carry.
bool toSocketAddress(const AvahiAddress& address, uint16_t port, AvahiIfIndex interface,
                     ResolvedService& out) {
    // Zeroed first, so bytes that neither branch sets (such as the IPv6 flow information and, by
    // default, the scope) are zero.
    std::memset(&out.address, 0, sizeof out.address);
    if (address.proto == AVAHI_PROTO_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&out.address);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = address.data.ipv4.address;  // already in network order
        out.addressLength = sizeof *in;
        return true;
    }
    if (address.proto == AVAHI_PROTO_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out.address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        std::memcpy(&in6->sin6_addr, address.data.ipv6.address, sizeof in6->sin6_addr);
        // A link-local address means nothing without the interface it was seen on.
        if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) && interface > 0)
            in6->sin6_scope_id = static_cast<uint32_t>(interface);
        out.addressLength = sizeof *in6;
        return true;
    }
    return false;
}

}  // namespace

struct ServiceBrowser::Impl {
    // One pending resolve. Its address is the resolver's userdata, so it stays in resolves until
    // finishResolve has freed the resolver.
    struct Resolve {
        Impl* impl = nullptr;
        uint64_t id = 0;
        AvahiServiceResolver* resolver = nullptr;
        std::unique_ptr<Timer> bound;
        ResolveDone done;
    };

    // The daemon's objects, freed together: the client before the poll it runs on.
    struct Connection {
        std::unique_ptr<AvahiQtPoll> poll;
        AvahiClient* client = nullptr;
        AvahiServiceBrowser* browser = nullptr;
        // The browser goes before the client that made it. The poll, being a member, is destroyed
        // after this body runs, so after the client.
        ~Connection() {
            if (browser)
                avahi_service_browser_free(browser);
            if (client)
                avahi_client_free(client);
        }
    };

    Events events;
    std::optional<StartFailure> startFailure;
    std::unique_ptr<Connection> connection;
    std::map<ServiceKey, int> instances;  // announced instances of each service
    std::map<uint64_t, std::unique_ptr<Resolve>> resolves;
    // Starts at 1 and only grows, so no later resolve reuses a finished id and a late timer cannot
    // finish the wrong one.
    uint64_t nextResolve = 1;

    // Frees each resolver without calling done; each timer goes with its Resolve.
    void dropResolves() {
        for (auto& [id, r] : resolves) {
            if (r->resolver)
                avahi_service_resolver_free(r->resolver);
        }
        resolves.clear();
    }

    // The resolvers go before the connection, since they belong to its client.
    void free() {
        dropResolves();
        instances.clear();
        connection.reset();
    }

    // The daemon went away or the browser broke: every service is gone. This runs inside one of
    // the client's callbacks, which must not free the client under its own feet: the connection
    // is freed once the loop is back.
    void failed() {
        dropResolves();
        // The empty task holds the last reference, so the connection is freed when the loop runs
        // the task and drops it. Meanwhile connection is null, so isRunning() is false and further
        // callbacks of the old client return early.
        std::shared_ptr<Connection> retired(std::move(connection));
        performOnThread(currentThread(), [retired] {});
        std::vector<ServiceKey> gone;
        // Keys are gathered and the map cleared before any event, so a callback already sees no
        // services. The events run through a copy, which keeps them alive even if a callback
        // replaces them.
        for (const auto& [key, count] : instances) gone.push_back(key);
        instances.clear();
        const Events heard = events;
        for (const ServiceKey& key : gone) {
            if (heard.serviceRemoved)
                heard.serviceRemoved(key);
        }
    }

    void finishResolve(uint64_t id, std::optional<ResolvedService> answer) {
        auto it = resolves.find(id);
        // An id that is no longer here has already finished or was dropped by stop(), so done runs
        // at most once.
        if (it == resolves.end())
            return;
        std::unique_ptr<Resolve> r = std::move(it->second);
        // Taken out of the map before done runs, so pendingResolves() no longer counts it and done
        // may start another resolve.
        resolves.erase(it);
        if (r->resolver)
            avahi_service_resolver_free(r->resolver);
        if (r->bound)
            r->bound->cancel();
        // The timer may be the caller: it goes away once the loop is back.
        std::shared_ptr<Timer> bound(std::move(r->bound));
        performOnThread(currentThread(), [bound] {});
        if (r->done)
            r->done(std::move(answer));
    }

    static void onClient(AvahiClient*, AvahiClientState state, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        // A failure while avahi_client_new is still running finds no stored connection; start()
        // handles it when it sees the null client.
        if (state == AVAHI_CLIENT_FAILURE && self->connection && self->connection->client)
            self->failed();
    }

    static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex, AvahiProtocol,
                         AvahiBrowserEvent event, const char* name, const char* type,
                         const char* domain, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        // A browser retired after a failure, or while it is being made, has nothing to report.
        if (!self->connection || self->connection->browser != browser)
            return;
        if (event == AVAHI_BROWSER_FAILURE) {
            qWarning("Service browsing failed: %s",
                     avahi_strerror(avahi_client_errno(self->connection->client)));
            self->failed();
            return;
        }
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
            return;
        const ServiceKey key{name, type, domain};
        if (event == AVAHI_BROWSER_NEW) {
            // The postfix increment fires the event only when a count goes from 0 to 1. For
            // example, IPv4 and IPv6 announcements of one service give counts 1 then 2, and a
            // single serviceAdded.
            if (self->instances[key]++ == 0 && self->events.serviceAdded)
                self->events.serviceAdded(key);
            return;
        }
        auto it = self->instances.find(key);
        // A removal for an unknown key is ignored. Otherwise the count drops, and only reaching 0
        // erases the key and reports it.
        if (it == self->instances.end() || --it->second > 0)
            return;
        self->instances.erase(it);
        if (self->events.serviceRemoved)
            self->events.serviceRemoved(key);
    }

    static void onResolve(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol,
                          AvahiResolverEvent event, const char* name, const char* type,
                          const char* domain, const char* hostName, const AvahiAddress* address,
                          uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                          void* userdata) {
        auto* r = static_cast<Resolve*>(userdata);
        std::optional<ResolvedService> answer;
        // A failure, a missing address, or a family that toSocketAddress cannot carry ends with no
        // answer. Every event finishes the resolve, found or not.
        if (event == AVAHI_RESOLVER_FOUND && address) {
            ResolvedService found;
            found.key = ServiceKey{name, type, domain};
            found.hostName = hostName ? hostName : "";
            found.txt = wireForm(txt);
            if (toSocketAddress(*address, port, interface, found))
                answer = std::move(found);
        }
        r->impl->finishResolve(r->id, std::move(answer));
    }
};

ServiceBrowser::ServiceBrowser() : m_impl(std::make_unique<Impl>()) {}

ServiceBrowser::~ServiceBrowser() {
    stop();
}

bool ServiceBrowser::start(const std::string& type, const std::string& domain, Events events) {
    // Already running: returns false, and startFailure keeps what it held.
    if (m_impl->connection)
        return false;
    std::string bareType = type;
    // Only one trailing dot is removed: "_rdp._tcp." becomes "_rdp._tcp".
    if (!bareType.empty() && bareType.back() == '.')
        bareType.pop_back();
    auto connection = std::make_unique<Impl::Connection>();
    connection->poll = std::make_unique<AvahiQtPoll>();
    int error = 0;
    connection->client =
        avahi_client_new(connection->poll->poll(), static_cast<AvahiClientFlags>(0),
                         &Impl::onClient, m_impl.get(), &error);
    if (!connection->client) {
        qWarning("Service discovery is not available: %s", avahi_strerror(error));
        m_impl->startFailure = StartFailure{error == AVAHI_ERR_NO_DAEMON, avahi_strerror(error)};
        return false;
    }
    // The connection and events are stored before the browser is made, so events reported once it
    // exists find them.
    m_impl->startFailure.reset();
    m_impl->connection = std::move(connection);
    m_impl->events = std::move(events);
    m_impl->connection->browser =
        avahi_service_browser_new(m_impl->connection->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                  bareType.c_str(), domain.empty() ? nullptr : domain.c_str(),
                                  static_cast<AvahiLookupFlags>(0), &Impl::onBrowse, m_impl.get());
    if (!m_impl->connection->browser) {
        const char* reason = avahi_strerror(avahi_client_errno(m_impl->connection->client));
        qWarning("Service browsing could not start: %s", reason);
        m_impl->startFailure = StartFailure{false, reason};
        // stop() frees the client and clears the events but leaves startFailure set, so the caller
        // can still read why.
        stop();
        return false;
    }
    return true;
}

const std::optional<ServiceBrowser::StartFailure>& ServiceBrowser::startFailure() const {
    return m_impl->startFailure;
}

void ServiceBrowser::stop() {
    m_impl->free();
    m_impl->events = {};
}

bool ServiceBrowser::isRunning() const {
    return m_impl->connection != nullptr;
}

std::size_t ServiceBrowser::pendingResolves() const {
    return m_impl->resolves.size();
}

void ServiceBrowser::resolve(const ServiceKey& key, std::chrono::milliseconds bound,
                             ResolveDone done) {
    // While the browser is not running, done is never called.
    if (!m_impl->connection)
        return;
    auto r = std::make_unique<Impl::Resolve>();
    r->impl = m_impl.get();
    r->id = m_impl->nextResolve++;
    r->done = std::move(done);
    // Addresses of IPv4 first: the rest of the program tests locality on IPv4 networks.
    r->resolver = avahi_service_resolver_new(
        m_impl->connection->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, key.name.c_str(),
        key.type.c_str(), key.domain.c_str(), AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0),
        &Impl::onResolve, r.get());
    // A resolver that cannot even start fails on the next turn of the loop, like any answer.
    const std::chrono::milliseconds wait = r->resolver ? bound : std::chrono::milliseconds(0);
    // The timer captures the Impl and the id, not the Resolve, so once the resolve has finished it
    // finds nothing to do.
    Impl* impl = m_impl.get();
    const uint64_t id = r->id;
    r->bound = Timer::singleShot(wait, [impl, id] { impl->finishResolve(id, std::nullopt); });
    // The Resolve lives on the heap, so the userdata given to Avahi stays valid after the
    // unique_ptr moves into the map.
    m_impl->resolves.emplace(id, std::move(r));
}

}  // namespace pellam::platform
