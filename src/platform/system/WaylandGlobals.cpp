/*
 * Opens a Wayland connection of its own and collects the interface names the registry announces. A
 * sync callback shows when that list is complete. global appends names and synced sets the flag,
 * both writing into one Announced on the caller's stack. waylandGlobals pumps events until the
 * flag is set, the connection fails or the bound passes. It then destroys every object and answers
 * the names only when the list is complete.
 */
#include "platform/system/WaylandGlobals.h"

#include <cerrno>

#include <poll.h>
#include <wayland-client.h>

namespace pellam::platform {

namespace {

struct Announced {
    std::vector<std::string> names;
    bool complete = false;
};

void global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    static_cast<Announced*>(data)->names.emplace_back(interface);
}

void globalRemoved(void*, wl_registry*, uint32_t) {}

void synced(void* data, wl_callback*, uint32_t) {
    static_cast<Announced*>(data)->complete = true;
}

const wl_registry_listener kRegistryListener{global, globalRemoved};
const wl_callback_listener kSyncListener{synced};

}  // namespace

std::vector<std::string> waylandGlobals(std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return {};
    Announced announced;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &announced);
    // The compositor answers a sync after it has sent everything asked before it: every global.
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kSyncListener, &announced);
    const Clock::time_point deadline = Clock::now() + bound;
    while (!announced.complete && wl_display_get_error(display) == 0) {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable{wl_display_get_fd(display), POLLIN, 0};
        // With no time left, poll is skipped and counts as a timeout. An interrupted poll cancels
        // the prepared read and goes round again, re-preparing it.
        const int ready = left > 0 ? poll(&readable, 1, static_cast<int>(left)) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR)
                continue;
            break;
        }
        wl_display_read_events(display);
        wl_display_dispatch_pending(display);
    }
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!announced.complete)
        return {};
    return announced.names;
}

}  // namespace pellam::platform
