/*
 * Runs one SRV look-up on GLib's resolver and hands the targets to the owner's callback. start
 * cancels any earlier look-up, allocates a Pending record that the resolver callback owns and
 * frees, and routes the answer to the owner's context. cancel detaches that record from its owner,
 * so the late callback only cleans up.
 */
#include "rendezvous/config/SrvLookup.h"

#include <memory>

#include <gio/gio.h>

namespace pellam::rendezvous {

// Outlives the look-up's owner when it is cancelled: the resolver answers every request, also a
// cancelled one, and its callback frees this.
struct SrvLookup::Pending {
    SrvLookup* owner;
    GCancellable* cancellable;
};

struct SrvLookupCallbacks {
    static void onDone(GObject* resolver, GAsyncResult* result, gpointer data) {
        // The record goes into a unique_ptr first so that it is freed on every path, the cancelled
        // one included.
        std::unique_ptr<SrvLookup::Pending> pending(static_cast<SrvLookup::Pending*>(data));
        GError* error = nullptr;
        GList* targets = g_resolver_lookup_service_finish(G_RESOLVER(resolver), result, &error);
        g_object_unref(pending->cancellable);
        std::optional<std::vector<HostAddress>> found;
        if (!error) {
            found.emplace();
            for (GList* t = targets; t; t = t->next) {
                auto* target = static_cast<GSrvTarget*>(t->data);
                found->emplace_back(g_srv_target_get_hostname(target),
                                    g_srv_target_get_port(target));
            }
        }
        g_clear_error(&error);
        g_resolver_free_targets(targets);
        SrvLookup* owner = pending->owner;
        if (!owner)
            return;  // cancelled
        // m_pending is cleared and m_done moved out before the call, because done may destroy the
        // owner or start a new look-up; nothing touches the owner after the call.
        owner->m_pending = nullptr;
        SrvLookup::Done done = std::move(owner->m_done);
        done(std::move(found));
    }
};

void SrvLookup::start(const std::string& service, const std::string& protocol,
                      const std::string& domain, Done done) {
    cancel();
    m_done = std::move(done);
    m_pending = new Pending{this, g_cancellable_new()};
    GResolver* resolver = g_resolver_get_default();
    // The answer comes back on the thread-default context of the caller.
    g_main_context_push_thread_default(m_context);
    g_resolver_lookup_service_async(resolver, service.c_str(), protocol.c_str(), domain.c_str(),
                                    m_pending->cancellable, SrvLookupCallbacks::onDone, m_pending);
    g_main_context_pop_thread_default(m_context);
    g_object_unref(resolver);
}

void SrvLookup::cancel() {
    if (!m_pending)
        return;
    // The owner is cleared before cancelling, which keeps the callback, still due to run, from
    // reaching an owner that may be gone.
    m_pending->owner = nullptr;
    g_cancellable_cancel(m_pending->cancellable);
    m_pending = nullptr;
    m_done = nullptr;
}

}  // namespace pellam::rendezvous
