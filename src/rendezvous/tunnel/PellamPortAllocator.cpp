/*
 * Turns the first STUN server and the server-issued TURN relays into one numeric port
 * configuration per session. The allocator keeps the discovered relays and queues sessions that
 * ask before discovery answers. Each session starts resolving once it has both the relays and its
 * ready callback. It counts the lookups still open and hands the configuration over when that
 * count reaches zero. Weak copies of m_alive travel with every callback, so late answers do not
 * touch a destroyed session.
 */
#include "rendezvous/tunnel/PellamPortAllocator.h"

#include <gio/gio.h>

namespace pellam::rendezvous {

PellamPortAllocator::PellamPortAllocator(GMainContext* context, std::string jid, std::vector<HostAddress> stunServers,
                                         std::shared_ptr<RelayStatsReporter> stats)
    : m_context(context), m_jid(std::move(jid)), m_stunServers(std::move(stunServers)), m_stats(std::move(stats))
{
}

std::unique_ptr<PortAllocatorSession> PellamPortAllocator::CreateSession(const std::string&, const std::string&)
{
    return std::make_unique<PellamPortAllocatorSession>(*this);
}

namespace {

std::vector<ExternalService> copyRelays(const std::vector<ExternalService>& services)
{
    std::vector<ExternalService> relays;
    for (const ExternalService& service : services) {
        // Only TURN over UDP is kept; any other service in the answer is dropped.
        if (service.type == "turn" && service.transport == "udp")
            relays.push_back(
                ExternalService{service.type, service.address, service.transport, service.username, service.password});
    }
    return relays;
}

}  // namespace

void PellamPortAllocator::SetExternalServices(const std::vector<ExternalService>& services)
{
    m_relays = copyRelays(services);
    m_relaysKnown = true;
    // The waiters are moved out and the flag is set before any waiter runs, so a callback that
    // asks again is answered at once and does not land in the list being walked.
    std::vector<RelaysKnown> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (RelaysKnown& then : waiting)
        then(m_relays);
}

void PellamPortAllocator::whenRelaysKnown(RelaysKnown then)
{
    if (m_relaysKnown)
        then(m_relays);
    else
        m_waiting.push_back(std::move(then));
}

PellamPortAllocatorSession::PellamPortAllocatorSession(PellamPortAllocator& allocator)
    : m_context(allocator.m_context), m_stats(allocator.m_stats)
{
    if (!allocator.m_stunServers.empty())
        m_stun = allocator.m_stunServers.front();
    m_config.forceRelay = allocator.m_forceRelay;
    m_config.localAddresses = allocator.m_localAddresses;
    // This can run at once, inside the constructor, while m_ready is still empty; start then waits
    // for GetPortConfigurations. In either order, start runs once both the relays and the callback
    // are present.
    allocator.whenRelaysKnown([this, alive = std::weak_ptr<bool>(m_alive)](const std::vector<ExternalService>& relays) {
        if (!alive.lock())
            return;
        m_relays = relays;
        m_relaysKnown = true;
        if (m_ready)
            start();
    });
}

PellamPortAllocatorSession::~PellamPortAllocatorSession()
{
    *m_alive = false;
    m_stats.CollectStatForSessionEnd();
}

void PellamPortAllocatorSession::GetPortConfigurations(std::function<void(const PortConfiguration&)> ready)
{
    m_ready = std::move(ready);
    if (m_relaysKnown)
        start();
}

void PellamPortAllocatorSession::start()
{
    // Literal addresses finish synchronously; without this extra count, the first one could reach
    // zero before the other lookups start. Example: with a STUN name and one literal relay, the
    // count goes 1, 2, 3 and back to 2. The final resolved() leaves 1, and the STUN answer brings
    // it to 0.
    m_pending = 1;  // released below, once every lookup has started
    if (!m_stun.isEmpty()) {
        ++m_pending;
        resolve(m_stun.host(), [this](std::string ip) {
            // A failed STUN lookup leaves stunIp empty, which the configuration reads as no STUN
            // server.
            if (!ip.empty()) {
                m_config.stunIp = std::move(ip);
                m_config.stunPort = m_stun.port();
            }
            resolved();
        });
    }
    // Slots are sized up front, so each callback writes its own index in whatever order the
    // answers arrive.
    m_config.relays.resize(m_relays.size());
    for (std::size_t i = 0; i < m_relays.size(); ++i) {
        ++m_pending;
        resolve(m_relays[i].address.host(), [this, i](std::string ip) {
            RelayServer& relay = m_config.relays[i];
            relay.ip = std::move(ip);
            relay.port = m_relays[i].address.port();
            relay.username = m_relays[i].username;
            relay.password = m_relays[i].password;
            resolved();
        });
    }
    resolved();
}

void PellamPortAllocatorSession::resolved()
{
    if (--m_pending > 0)
        return;
    // A relay whose name did not resolve is left out.
    std::erase_if(m_config.relays, [](const RelayServer& relay) { return relay.ip.empty(); });
    if (m_ready)
        m_ready(m_config);
}

void PellamPortAllocatorSession::resolve(const std::string& host, std::function<void(std::string)> done)
{
    // A numeric address needs no lookup and is answered synchronously.
    if (GInetAddress* literal = g_inet_address_new_from_string(host.c_str())) {
        g_object_unref(literal);
        done(host);
        return;
    }
    struct Request {
        std::weak_ptr<bool> alive;
        std::function<void(std::string)> done;
    };
    GResolver* resolver = g_resolver_get_default();
    // With the worker context pushed, GIO runs the lookup's callback on that context, whatever
    // this thread's default context is.
    g_main_context_push_thread_default(m_context);
    g_resolver_lookup_by_name_async(
        resolver, host.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // The request is freed here whether or not the session still exists; only the callback
            // is skipped.
            std::unique_ptr<Request> request(static_cast<Request*>(data));
            GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr);
            std::string ip;
            // Only the first IPv4 address is used. A failed lookup, or one with only IPv6 answers,
            // yields an empty string, which drops a relay or leaves STUN unset.
            for (GList* item = addresses; item && ip.empty(); item = item->next) {
                if (g_inet_address_get_family(G_INET_ADDRESS(item->data)) == G_SOCKET_FAMILY_IPV4) {
                    gchar* text = g_inet_address_to_string(G_INET_ADDRESS(item->data));
                    ip = text;
                    g_free(text);
                }
            }
            g_resolver_free_addresses(addresses);
            if (request->alive.lock())
                request->done(std::move(ip));
        },
        new Request{m_alive, std::move(done)});
    g_main_context_pop_thread_default(m_context);
    g_object_unref(resolver);
}

void PellamPortAllocatorSession::OnConnectionStateChange(const IceTransport::SelectedPair& pair)
{
    m_stats.CollectStatForConnectionChanged(pair);
}

}  // namespace pellam::rendezvous
