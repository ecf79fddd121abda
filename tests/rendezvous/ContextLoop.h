// Runs a GLib main context on the test's own thread until a condition holds or a hang guard
// passes: the rendezvous layer's sockets, agents and timers then run on the test thread.
#pragma once

#include <chrono>
#include <functional>

#include <glib.h>

namespace pellam::test {

class ContextLoop {
public:
    ContextLoop() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
    ~ContextLoop()
    {
        // Let released agents finish closing before the context goes.
        runFor(std::chrono::milliseconds(50));
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    ContextLoop(const ContextLoop&) = delete;
    ContextLoop& operator=(const ContextLoop&) = delete;

    GMainContext* context() const { return m_context; }

    // Iterates until done() is true; false when the guard passed first.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds guard = std::chrono::seconds(30))
    {
        bool expired = false;
        GSource* timer = startTimer(guard, &expired);
        while (!done() && !expired)
            g_main_context_iteration(m_context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
        return done();
    }

    // Iterates for a span of time (for letting queued work settle, never as synchronisation).
    void runFor(std::chrono::milliseconds span)
    {
        bool over = false;
        GSource* timer = startTimer(span, &over);
        while (!over)
            g_main_context_iteration(m_context, TRUE);
        g_source_unref(timer);
    }

private:
    GSource* startTimer(std::chrono::milliseconds span, bool* flag)
    {
        GSource* timer = g_timeout_source_new(static_cast<guint>(span.count()));
        g_source_set_callback(
            timer, [](gpointer data) { *static_cast<bool*>(data) = true; return G_SOURCE_REMOVE; }, flag, nullptr);
        g_source_attach(timer, m_context);
        return timer;
    }

    GMainContext* m_context;
};

}  // namespace pellam::test
