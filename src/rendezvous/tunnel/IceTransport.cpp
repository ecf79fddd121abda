#include "rendezvous/tunnel/IceTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gio/gio.h>
#include <nice/agent.h>
#include <nice/interfaces.h>
#include <openssl/crypto.h>

#include "platform/libraries/SharedLibrary.h"
#include "rendezvous/runtime/ContextSources.h"
#include "rendezvous/runtime/RandomString.h"

namespace pellam::rendezvous {

namespace {

// Debian 12's libnice10.
constexpr char kNiceSoname[] = "libnice.so.10";

// The libnice functions the transport calls; libnice is opened the first time a transport is made.
struct NiceFunctions {
    decltype(&nice_address_get_port) addressGetPort;
    decltype(&nice_address_is_valid) addressIsValid;
    decltype(&nice_address_set_from_string) addressSetFromString;
    decltype(&nice_address_set_port) addressSetPort;
    decltype(&nice_address_to_string) addressToString;
    decltype(&nice_agent_add_local_address) agentAddLocalAddress;
    decltype(&nice_agent_add_stream) agentAddStream;
    decltype(&nice_agent_attach_recv) agentAttachRecv;
    decltype(&nice_agent_close_async) agentCloseAsync;
    decltype(&nice_agent_gather_candidates) agentGatherCandidates;
    decltype(&nice_agent_get_io_stream) agentGetIoStream;
    decltype(&nice_agent_get_local_candidates) agentGetLocalCandidates;
    decltype(&nice_agent_get_selected_pair) agentGetSelectedPair;
    decltype(&nice_agent_new_reliable) agentNewReliable;
    decltype(&nice_agent_recv_nonblocking) agentRecvNonblocking;
    decltype(&nice_agent_send) agentSend;
    decltype(&nice_agent_set_local_credentials) agentSetLocalCredentials;
    decltype(&nice_agent_set_relay_info) agentSetRelayInfo;
    decltype(&nice_agent_set_remote_candidates) agentSetRemoteCandidates;
    decltype(&nice_agent_set_remote_credentials) agentSetRemoteCredentials;
    decltype(&nice_candidate_free) candidateFree;
    decltype(&nice_candidate_new) candidateNew;
    decltype(&nice_interfaces_get_local_ips) interfacesGetLocalIps;
};

void resolveNice(platform::SharedLibrary& library, NiceFunctions& nice) {
    library.resolve(nice.addressGetPort, "nice_address_get_port");
    library.resolve(nice.addressIsValid, "nice_address_is_valid");
    library.resolve(nice.addressSetFromString, "nice_address_set_from_string");
    library.resolve(nice.addressSetPort, "nice_address_set_port");
    library.resolve(nice.addressToString, "nice_address_to_string");
    library.resolve(nice.agentAddLocalAddress, "nice_agent_add_local_address");
    library.resolve(nice.agentAddStream, "nice_agent_add_stream");
    library.resolve(nice.agentAttachRecv, "nice_agent_attach_recv");
    library.resolve(nice.agentCloseAsync, "nice_agent_close_async");
    library.resolve(nice.agentGatherCandidates, "nice_agent_gather_candidates");
    library.resolve(nice.agentGetIoStream, "nice_agent_get_io_stream");
    library.resolve(nice.agentGetLocalCandidates, "nice_agent_get_local_candidates");
    library.resolve(nice.agentGetSelectedPair, "nice_agent_get_selected_pair");
    library.resolve(nice.agentNewReliable, "nice_agent_new_reliable");
    library.resolve(nice.agentRecvNonblocking, "nice_agent_recv_nonblocking");
    library.resolve(nice.agentSend, "nice_agent_send");
    library.resolve(nice.agentSetLocalCredentials, "nice_agent_set_local_credentials");
    library.resolve(nice.agentSetRelayInfo, "nice_agent_set_relay_info");
    library.resolve(nice.agentSetRemoteCandidates, "nice_agent_set_remote_candidates");
    library.resolve(nice.agentSetRemoteCredentials, "nice_agent_set_remote_credentials");
    library.resolve(nice.candidateFree, "nice_candidate_free");
    library.resolve(nice.candidateNew, "nice_candidate_new");
    library.resolve(nice.interfacesGetLocalIps, "nice_interfaces_get_local_ips");
}

// Null when libnice could not be loaded (the loader said why).
const NiceFunctions* niceFunctions() {
    static const platform::LibraryFunctions<NiceFunctions> library(kNiceSoname, resolveNice);
    return library.table();
}

// For code that holds an agent, which exists only once libnice is loaded.
const NiceFunctions& nice() {
    return *niceFunctions();
}

constexpr unsigned kComponent = 1;
// RFC 5245: a user fragment of at least 4 and a password of at least 22 ICE characters.
constexpr std::size_t kUfragLength = 8;
constexpr std::size_t kPwdLength = 24;
// libnice reports the peer's end of a reliable stream only to a pull-mode read, never to the
// receive callback, so an open transport with nothing waiting asks this often whether it ended.
constexpr unsigned kEndProbeMillis = 200;
// How long a closed transport's agent may wait for the peer to take the end of the stream.
constexpr unsigned kLingerMillis = 5000;

const char* typeName(NiceCandidateType type)
{
    switch (type) {
    case NICE_CANDIDATE_TYPE_HOST: return "host";
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return "srflx";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return "prflx";
    case NICE_CANDIDATE_TYPE_RELAYED: return "relay";
    }
    return "host";
}

bool typeOf(const std::string& name, NiceCandidateType* type)
{
    if (name == "host")
        *type = NICE_CANDIDATE_TYPE_HOST;
    else if (name == "srflx")
        *type = NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE;
    else if (name == "prflx")
        *type = NICE_CANDIDATE_TYPE_PEER_REFLEXIVE;
    else if (name == "relay")
        *type = NICE_CANDIDATE_TYPE_RELAYED;
    else
        return false;
    return true;
}

std::string addressText(const NiceAddress& address)
{
    char text[NICE_ADDRESS_STRING_LEN];
    nice().addressToString(&address, text);
    return text;
}

// Releases an agent: closes it (which frees its relay allocations) and drops the last reference
// from the close callback, never from inside one of the agent's own signals.
void releaseAgent(NiceAgent* agent)
{
    nice().agentCloseAsync(
        agent, [](GObject* source, GAsyncResult*, gpointer) { g_object_unref(source); }, nullptr);
}

// An agent whose stream was shut down, kept until the peer has taken the end of the stream (its
// pseudo-TCP close fails the component) or a bound passes.
struct Linger {
    NiceAgent* agent;
    GIOStream* io;  // kept so that its input side is not shut before the agent goes
    GSource* timer = nullptr;
    gulong handler = 0;

    void finish()
    {
        g_signal_handler_disconnect(agent, handler);
        DestroySource(timer);
        g_object_unref(io);
        releaseAgent(agent);
        delete this;
    }
};

// The addresses to gather host candidates on: those the configuration names; with none named,
// every interface's, loopback included when the configuration asks for it, else none, which lets
// libnice take every interface but loopback.
std::vector<std::string> gatheringAddresses(const PortConfiguration& config)
{
    if (!config.localAddresses.empty() || !config.includeLoopback)
        return config.localAddresses;
    std::vector<std::string> addresses;
    GList* ips = nice().interfacesGetLocalIps(TRUE);
    for (GList* item = ips; item; item = item->next)
        addresses.emplace_back(static_cast<const char*>(item->data));
    g_list_free_full(ips, g_free);
    return addresses;
}

}  // namespace

bool IceTransport::isLibraryLoaded()
{
    return niceFunctions() != nullptr;
}

IceTransport::IceTransport(GMainContext* context, Role role, const PortConfiguration& config)
    : m_context(context)
{
    if (!niceFunctions())
        return;  // no agent: startGathering() refuses, as when no interface is usable
    m_agent = nice().agentNewReliable(context, NICE_COMPATIBILITY_RFC5245);
    // Keep-alives that are checks: a peer that vanished fails the component instead of lingering.
    g_object_set(m_agent, "controlling-mode", role == Role::Controlling, "upnp", FALSE, "ice-tcp", FALSE,
                 "keepalive-conncheck", TRUE, "force-relay", config.forceRelay, nullptr);
    if (!config.stunIp.empty())
        g_object_set(m_agent, "stun-server", config.stunIp.c_str(), "stun-server-port", unsigned{config.stunPort},
                     nullptr);
    for (const std::string& local : gatheringAddresses(config)) {
        NiceAddress address;
        if (nice().addressSetFromString(&address, local.c_str()))
            nice().agentAddLocalAddress(m_agent, &address);
    }
    m_streamId = nice().agentAddStream(m_agent, 1);
    for (const RelayServer& relay : config.relays) {
        std::string password(relay.password.view());
        nice().agentSetRelayInfo(m_agent, m_streamId, kComponent, relay.ip.c_str(), relay.port,
                                 relay.username.c_str(), password.c_str(),
                                 NICE_RELAY_TYPE_TURN_UDP);
        OPENSSL_cleanse(password.data(), password.size());
    }
    g_signal_connect(m_agent, "candidate-gathering-done", G_CALLBACK(&IceTransport::onGathered), this);
    g_signal_connect(m_agent, "new-candidate-full", G_CALLBACK(&IceTransport::onNewCandidate), this);
    g_signal_connect(m_agent, "component-state-changed", G_CALLBACK(&IceTransport::onStateChanged), this);
    g_signal_connect(m_agent, "reliable-transport-writable", G_CALLBACK(&IceTransport::onWritable), this);
    attachReceive(true);
}

IceTransport::~IceTransport()
{
    close();
}

bool IceTransport::startGathering()
{
    if (!m_agent)
        return false;
    m_ufrag = CreateRandomString(kUfragLength);
    m_pwd = CreateRandomString(kPwdLength);
    nice().agentSetLocalCredentials(m_agent, m_streamId, m_ufrag.c_str(), m_pwd.c_str());
    return nice().agentGatherCandidates(m_agent, m_streamId);
}

IceParameters IceTransport::localParameters() const
{
    IceParameters parameters{m_ufrag, m_pwd, {}};
    if (!m_agent)
        return parameters;
    GSList* list = nice().agentGetLocalCandidates(m_agent, m_streamId, kComponent);
    for (GSList* item = list; item; item = item->next) {
        const auto* candidate = static_cast<const NiceCandidate*>(item->data);
        if (candidate->transport != NICE_CANDIDATE_TRANSPORT_UDP)
            continue;
        IceCandidate out;
        out.foundation = candidate->foundation;
        out.component = candidate->component_id;
        out.ip = addressText(candidate->addr);
        out.port = static_cast<uint16_t>(nice().addressGetPort(&candidate->addr));
        out.priority = candidate->priority;
        out.type = typeName(candidate->type);
        if (candidate->type != NICE_CANDIDATE_TYPE_HOST &&
            nice().addressIsValid(&candidate->base_addr)) {
            out.relAddr = addressText(candidate->base_addr);
            out.relPort = static_cast<uint16_t>(nice().addressGetPort(&candidate->base_addr));
        }
        out.id = CreateRandomString(10);
        parameters.candidates.push_back(std::move(out));
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice().candidateFree));
    return parameters;
}

void IceTransport::setRemoteParameters(const IceParameters& remote)
{
    if (!m_agent)
        return;
    if (!m_remoteSet) {
        nice().agentSetRemoteCredentials(m_agent, m_streamId, remote.ufrag.c_str(),
                                         remote.pwd.c_str());
        m_remoteSet = true;
    }
    addRemoteCandidates(remote.candidates);
}

void IceTransport::addRemoteCandidates(const std::vector<IceCandidate>& candidates)
{
    if (!m_agent)
        return;
    GSList* list = nullptr;
    for (const IceCandidate& in : candidates) {
        NiceCandidateType type;
        NiceAddress address;
        if (in.component != kComponent || in.protocol != "udp" || in.port == 0 ||
            !typeOf(in.type, &type) || !nice().addressSetFromString(&address, in.ip.c_str()))
            continue;
        NiceCandidate* candidate = nice().candidateNew(type);
        candidate->stream_id = m_streamId;
        candidate->component_id = kComponent;
        candidate->transport = NICE_CANDIDATE_TRANSPORT_UDP;
        candidate->priority = in.priority;
        nice().addressSetPort(&address, in.port);
        candidate->addr = address;
        g_strlcpy(candidate->foundation, in.foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION);
        list = g_slist_append(list, candidate);
    }
    if (list)
        nice().agentSetRemoteCandidates(m_agent, m_streamId, kComponent, list);
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice().candidateFree));
}

void IceTransport::setMoreRemoteCandidatesExpected(bool expected)
{
    m_moreRemoteExpected = expected;
    failWithoutPath();
}

IceTransport::SelectedPair IceTransport::selectedPair() const
{
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    if (!m_agent || !nice().agentGetSelectedPair(m_agent, m_streamId, kComponent, &local, &remote))
        return {};
    return {typeName(local->type), typeName(remote->type), "udp"};
}

StreamResult IceTransport::read(void* buffer, std::size_t size, std::size_t* count, int*)
{
    if (m_inbox.empty()) {
        if (m_remoteEnded || m_state == StreamState::Closed) {
            m_state = StreamState::Closed;
            return StreamResult::Eos;
        }
        m_readBlocked = true;
        return StreamResult::Block;
    }
    const std::size_t n = std::min(size, m_inbox.size());
    std::copy_n(m_inbox.begin(), n, static_cast<uint8_t*>(buffer));
    m_inbox.erase(m_inbox.begin(), m_inbox.begin() + static_cast<std::ptrdiff_t>(n));
    *count = n;
    if (!m_receiving && m_inbox.size() <= kInboxLimit / 2 && !m_remoteEnded)
        attachReceive(true);  // may deliver more into the inbox at once
    return StreamResult::Success;
}

StreamResult IceTransport::write(const void* data, std::size_t size, std::size_t* count, int* error)
{
    if (m_state == StreamState::Closed || m_remoteEnded) {
        if (error)
            *error = EPIPE;
        return StreamResult::Error;
    }
    if (m_state == StreamState::Opening) {
        m_writeBlocked = true;
        return StreamResult::Block;
    }
    const gint sent = nice().agentSend(m_agent, m_streamId, kComponent, static_cast<guint>(size),
                                       static_cast<const gchar*>(data));
    if (sent <= 0) {
        m_writeBlocked = true;
        return StreamResult::Block;
    }
    *count = static_cast<std::size_t>(sent);
    return StreamResult::Success;
}

void IceTransport::close()
{
    if (!m_agent)
        return;
    const bool graceful = m_state == StreamState::Open && !m_remoteEnded;
    m_state = StreamState::Closed;
    m_inbox.clear();
    NiceAgent* agent = m_agent;
    disconnectAgent();
    if (!graceful) {
        releaseAgent(agent);
        return;
    }
    // Shut the sending side: the peer reads what was written, then the end.
    GIOStream* io = nice().agentGetIoStream(agent, m_streamId, kComponent);
    // The input side is made now, while the agent lives: made later by the stream's disposal it
    // would find no agent.
    g_io_stream_get_input_stream(io);
    g_output_stream_close(g_io_stream_get_output_stream(io), nullptr, nullptr);
    auto* linger = new Linger{agent, io};
    linger->handler = g_signal_connect(
        agent, "component-state-changed",
        G_CALLBACK(+[](NiceAgent*, guint, guint, guint state, gpointer data) {
            if (state == NICE_COMPONENT_STATE_FAILED)
                static_cast<Linger*>(data)->finish();
        }),
        linger);
    linger->timer = StartTimer(
        m_context, kLingerMillis,
        [](gpointer data) -> gboolean {
            static_cast<Linger*>(data)->finish();
            return G_SOURCE_REMOVE;
        },
        linger);
}

void IceTransport::attachReceive(bool on)
{
    m_receiving = on;
    // Detached, the sockets stay on the context: only the delivery of stream bytes pauses.
    nice().agentAttachRecv(
        m_agent, m_streamId, kComponent, m_context,
        on ? reinterpret_cast<NiceAgentRecvFunc>(&IceTransport::onReceive) : nullptr,
        on ? this : nullptr);
}

void IceTransport::startEndProbe()
{
    m_endProbe = StartTimer(
        m_context, kEndProbeMillis,
        [](gpointer data) -> gboolean {
            return static_cast<IceTransport*>(data)->probeEnd() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        this);
}

// A pull-mode read needs the receive callback detached for its duration; reattaching delivers
// whatever pseudo-TCP holds by then through the callback as usual.
bool IceTransport::probeEnd()
{
    if (!m_receiving || !m_inbox.empty())
        return true;
    attachReceive(false);
    uint8_t buffer[4096];
    GError* error = nullptr;
    const gssize n = nice().agentRecvNonblocking(m_agent, m_streamId, kComponent, buffer,
                                                 sizeof buffer, nullptr, &error);
    g_clear_error(&error);
    if (n > 0)
        m_inbox.insert(m_inbox.end(), buffer, buffer + n);
    if (n != 0) {
        attachReceive(true);
        if (!m_inbox.empty() && m_readBlocked) {
            m_readBlocked = false;
            signalEvent(SE_READ, 0);
        }
        return true;
    }
    g_source_unref(m_endProbe);
    m_endProbe = nullptr;
    onRemoteEnded();
    return false;
}

void IceTransport::onRemoteEnded()
{
    m_remoteEnded = true;
    if (m_inbox.empty()) {
        m_state = StreamState::Closed;
        signalEvent(SE_CLOSE, 0);
    } else {
        m_readBlocked = false;
        signalEvent(SE_READ, 0);
    }
}

void IceTransport::failWithoutPath()
{
    if (m_state != StreamState::Opening || !m_checksFailed || m_moreRemoteExpected || !m_gathered)
        return;
    close();  // nothing was open: the agent goes at once
    signalEvent(SE_CLOSE, ENETUNREACH);
}

void IceTransport::disconnectAgent()
{
    DestroySource(m_endProbe);
    if (!m_agent)
        return;
    g_signal_handlers_disconnect_by_data(m_agent, this);
    nice().agentAttachRecv(m_agent, m_streamId, kComponent, m_context, nullptr, nullptr);
    m_agent = nullptr;
}

void IceTransport::onGathered(NiceAgent*, unsigned, void* data)
{
    auto* self = static_cast<IceTransport*>(data);
    self->m_gathered = true;
    if (self->onGatheringDone)
        self->onGatheringDone();
    // The handler may have closed the transport; otherwise checks that failed with the local
    // candidates of before end it now.
    if (self->m_agent)
        self->failWithoutPath();
}

void IceTransport::onNewCandidate(NiceAgent*, NiceCandidate*, void* data)
{
    auto* self = static_cast<IceTransport*>(data);
    if (self->onNewCandidates)
        self->onNewCandidates();
}

void IceTransport::onStateChanged(NiceAgent*, unsigned, unsigned, unsigned state, void* data)
{
    auto* self = static_cast<IceTransport*>(data);
    if (self->m_state == StreamState::Opening) {
        // libnice leaves the failed state by itself when more candidates bring new checks.
        self->m_checksFailed = state == NICE_COMPONENT_STATE_FAILED;
        self->failWithoutPath();
        return;
    }
    // After the stream opened, a failure is pseudo-TCP's close or a lost peer.
    if (state != NICE_COMPONENT_STATE_FAILED || self->m_state != StreamState::Open || self->m_remoteEnded)
        return;
    self->onRemoteEnded();
}

void IceTransport::onWritable(NiceAgent*, unsigned, unsigned, void* data)
{
    auto* self = static_cast<IceTransport*>(data);
    if (self->m_state == StreamState::Opening) {
        self->m_state = StreamState::Open;
        self->m_writeBlocked = false;
        self->startEndProbe();
        self->signalEvent(SE_OPEN, 0);
        return;
    }
    if (self->m_writeBlocked) {
        self->m_writeBlocked = false;
        self->signalEvent(SE_WRITE, 0);
    }
}

void IceTransport::onReceive(NiceAgent*, unsigned, unsigned, unsigned length, char* bytes, void* data)
{
    auto* self = static_cast<IceTransport*>(data);
    self->m_inbox.insert(self->m_inbox.end(), bytes, bytes + length);
    if (self->m_inbox.size() >= kInboxLimit)
        self->attachReceive(false);  // the rest waits in pseudo-TCP's window
    if (self->m_readBlocked && !self->m_inbox.empty()) {
        self->m_readBlocked = false;
        self->signalEvent(SE_READ, 0);
    }
}

}  // namespace pellam::rendezvous
