// Wayland's idle-inhibit protocol (zwp_idle_inhibit_manager_v1): while an inhibitor exists on a
// window's surface and the surface is shown, the compositor does not go idle, so the screen
// neither blanks nor locks. Phone shells on wlroots (phoc under Phosh) offer it and no D-Bus
// inhibition. Qt 6.4 has no API for it: the window's wl_surface and the wl_display come from
// Qt's platform native interface, and the protocol's requests go through an event queue of
// this class's own, so that Qt's queue never sees its objects.
//
// Main thread only.
#pragma once

#include <memory>

class QWindow;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct zwp_idle_inhibit_manager_v1;
struct zwp_idle_inhibitor_v1;

namespace pellam::platform {

class WaylandIdleInhibitor {
public:
    // Nothing when the application does not run on Wayland or the compositor offers no
    // idle-inhibit manager.
    static std::unique_ptr<WaylandIdleInhibitor> create();
    ~WaylandIdleInhibitor();
    WaylandIdleInhibitor(const WaylandIdleInhibitor&) = delete;
    WaylandIdleInhibitor& operator=(const WaylandIdleInhibitor&) = delete;

    // Inhibits idle on the window's surface (one inhibitor at a time: a second call moves it),
    // and answers once the compositor has taken the request; false when the window has no
    // surface, or the compositor did not answer.
    bool inhibit(QWindow* window);
    void release();
    bool isInhibiting() const { return m_inhibitor != nullptr; }

private:
    WaylandIdleInhibitor(wl_display* display, wl_event_queue* queue);

    wl_display* m_display;
    wl_event_queue* m_queue;
    wl_registry* m_registry = nullptr;
    zwp_idle_inhibit_manager_v1* m_manager = nullptr;
    zwp_idle_inhibitor_v1* m_inhibitor = nullptr;
};

}  // namespace pellam::platform
