#include "platform/network/AvahiQtPoll.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

#include <QSocketNotifier>
#include <QTimer>

// Avahi declares these two types and leaves their contents to each poll implementation.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    AvahiWatchEvent lastEvent = static_cast<AvahiWatchEvent>(0);
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
};

namespace pellam::platform {

namespace {

// A callback may free its own watch or time-out while Qt is still inside the notifier's or the
// timer's signal, so the Qt objects go away once the loop is back (deleteLater), never at once.
template <class T>
void retire(T*& object) {
    if (!object)
        return;
    object->disconnect();
    if constexpr (std::is_same_v<T, QSocketNotifier>)
        object->setEnabled(false);
    else
        object->stop();
    object->deleteLater();
    object = nullptr;
}

void dispatch(AvahiWatch* w, AvahiWatchEvent event) {
    w->lastEvent = event;
    // The callback may free w; nothing of it is touched afterwards.
    w->callback(w, w->fd, event, w->userdata);
}

QSocketNotifier* makeNotifier(AvahiWatch* w, QSocketNotifier::Type type, AvahiWatchEvent event) {
    auto* notifier = new QSocketNotifier(w->fd, type);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [w, event] { dispatch(w, event); });
    return notifier;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent events) {
    const bool wantRead = (events & AVAHI_WATCH_IN) != 0;
    const bool wantWrite = (events & AVAHI_WATCH_OUT) != 0;
    if (wantRead && !w->read)
        w->read = makeNotifier(w, QSocketNotifier::Read, AVAHI_WATCH_IN);
    if (!wantRead)
        retire(w->read);
    if (wantWrite && !w->write)
        w->write = makeNotifier(w, QSocketNotifier::Write, AVAHI_WATCH_OUT);
    if (!wantWrite)
        retire(w->write);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
    auto* w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    watchUpdate(w, events);
    return w;
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w) {
    return w->lastEvent;
}

void watchFree(AvahiWatch* w) {
    retire(w->read);
    retire(w->write);
    delete w;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) {
    if (!tv) {
        t->timer->stop();
        return;
    }
    // avahi_age is how long ago tv was: negative for a time still to come.
    const AvahiUsec age = avahi_age(tv);
    const AvahiUsec wait = age >= 0 ? 0 : -age;
    t->timer->start(static_cast<int>(std::min<AvahiUsec>((wait + 999) / 1000, INT32_MAX)));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata) {
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] { t->callback(t, t->userdata); });
    timeoutUpdate(t, tv);
    return t;
}

void timeoutFree(AvahiTimeout* t) {
    retire(t->timer);
    delete t;
}

}  // namespace

AvahiQtPoll::AvahiQtPoll() : m_api(std::make_unique<AvahiPoll>()) {
    m_api->userdata = this;
    m_api->watch_new = watchNew;
    m_api->watch_update = watchUpdate;
    m_api->watch_get_events = watchGetEvents;
    m_api->watch_free = watchFree;
    m_api->timeout_new = timeoutNew;
    m_api->timeout_update = timeoutUpdate;
    m_api->timeout_free = timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll() = default;

const AvahiPoll* AvahiQtPoll::poll() const {
    return m_api.get();
}

}  // namespace pellam::platform
