// Timers and watches of the rendezvous layer on a GLib main context, held as owned references.
#pragma once

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;
typedef int gboolean;
typedef void* gpointer;

namespace pellam::rendezvous {

// A timer on context that calls callback(data) after millis (again while it returns true); the
// caller owns the returned reference.
GSource* StartTimer(GMainContext* context, unsigned millis, gboolean (*callback)(gpointer), void* data);

// Stops a source held by reference, if any, releases the reference and empties the pointer.
void DestroySource(GSource*& source);

}  // namespace pellam::rendezvous
