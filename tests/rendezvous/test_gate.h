// A gate that one thread waits at (at most a hang guard's time) until another opens it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pellam::test {

class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

}  // namespace pellam::test
