// Avahi's event-loop interface (AvahiPoll) on the Qt event loop of the thread that makes it: file
// descriptor watches become socket notifiers and time-outs become single-shot timers. The Avahi
// client and everything it makes must be freed before this object, on the same thread.
#pragma once

#include <memory>

struct AvahiPoll;

namespace pellam::platform {

class AvahiQtPoll {
public:
    AvahiQtPoll();
    ~AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* poll() const;

private:
    std::unique_ptr<AvahiPoll> m_api;
};

}  // namespace pellam::platform
