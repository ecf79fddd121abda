/*
 * Helpers that create a timer source on a given GLib context and tear a held source down again.
 */
#include "rendezvous/runtime/ContextSources.h"

#include <glib.h>

namespace pellam::rendezvous {

GSource* StartTimer(GMainContext* context, unsigned millis, gboolean (*callback)(gpointer), void* data)
{
    GSource* timer = g_timeout_source_new(millis);
    g_source_set_callback(timer, callback, data, nullptr);
    g_source_attach(timer, context);
    return timer;
}

void DestroySource(GSource*& source)
{
    if (source) {
        g_source_destroy(source);
        // g_source_destroy detaches the source from its context; the unref then drops the
        // reference that StartTimer handed out.
        g_source_unref(source);
        source = nullptr;
    }
}

}  // namespace pellam::rendezvous
