/*
 * Finds the compositor's idle-inhibit manager through Qt's wl_display, but on an event queue of
 * the object's own. It then creates and destroys inhibitors on a window's surface. create() binds
 * the manager in one round trip on that queue. inhibit() replaces any inhibitor and waits for
 * another round trip, and release() destroys it and flushes. The destructor releases first, then
 * frees the manager and registry, and destroys the queue last.
 */
#include "platform/system/WaylandIdleInhibitor.h"

#include <cstring>

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <QGuiApplication>
#include <QWindow>

#include "idle-inhibit-unstable-v1-client-protocol.h"

namespace pellam::platform {

namespace {

void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t /*version*/) {
    // data points at m_manager, and only the first announced manager is bound, at version 1.
    auto** manager = static_cast<zwp_idle_inhibit_manager_v1**>(data);
    if (!*manager && std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0)
        *manager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}

void globalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {global, globalRemoved};

QPlatformNativeInterface* nativeInterface() {
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return nullptr;
    return QGuiApplication::platformNativeInterface();
}

}  // namespace

std::unique_ptr<WaylandIdleInhibitor> WaylandIdleInhibitor::create() {
    QPlatformNativeInterface* native = nativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration(
                                 QByteArrayLiteral("wl_display")))
                           : nullptr;
    if (!display)
        return nullptr;
    wl_event_queue* queue = wl_display_create_queue(display);
    if (!queue)
        return nullptr;
    std::unique_ptr<WaylandIdleInhibitor> inhibitor(new WaylandIdleInhibitor(display, queue));
    // The registry on this queue: the globals it announces are read here, not by Qt.
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    inhibitor->m_registry = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_registry_add_listener(inhibitor->m_registry, &kRegistryListener, &inhibitor->m_manager);
    // On a failed round trip or a missing manager, the unique_ptr drops the half-built object, and
    // its destructor frees the registry and the queue.
    if (wl_display_roundtrip_queue(display, queue) < 0 || !inhibitor->m_manager)
        return nullptr;
    return inhibitor;
}

WaylandIdleInhibitor::WaylandIdleInhibitor(wl_display* display, wl_event_queue* queue)
    : m_display(display), m_queue(queue) {}

WaylandIdleInhibitor::~WaylandIdleInhibitor() {
    release();
    if (m_manager)
        zwp_idle_inhibit_manager_v1_destroy(m_manager);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_event_queue_destroy(m_queue);
}

bool WaylandIdleInhibitor::inhibit(QWindow* window) {
    QPlatformNativeInterface* native = nativeInterface();
    auto* surface = native && window ? static_cast<wl_surface*>(native->nativeResourceForWindow(
                                           QByteArrayLiteral("surface"), window))
                                     : nullptr;
    if (!surface)
        return false;
    // Releasing first means the old inhibitor's destroy request goes out before the new create
    // request.
    release();
    m_inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(m_manager, surface);
    // Once the compositor has answered a round trip it has taken the inhibitor too.
    return wl_display_roundtrip_queue(m_display, m_queue) >= 0;
}

void WaylandIdleInhibitor::release() {
    if (!m_inhibitor)
        return;
    zwp_idle_inhibitor_v1_destroy(m_inhibitor);
    m_inhibitor = nullptr;
    wl_display_flush(m_display);
}

}  // namespace pellam::platform
