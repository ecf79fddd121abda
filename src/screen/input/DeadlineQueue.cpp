/*
 * Deadlines sit unsorted in a vector: scheduling appends, and each run or query scans every
 * pending entry.
 */
#include "screen/input/DeadlineQueue.h"

#include <algorithm>

namespace pellam {

void DeadlineQueue::setNow(Millis now)
{
    m_now = std::max(m_now, now);
}

void DeadlineQueue::advanceTo(Millis now)
{
    // The earliest entry is searched again after each run, because the callback may schedule or
    // cancel entries; equal due times go to the lower id.
    for (;;) {
        auto next =
            std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
                return a.due < b.due || (a.due == b.due && a.id < b.id);
            });
        if (next == m_entries.end() || next->due > now)
            break;
        // The entry is moved out and erased before it runs, so a callback that schedules or
        // cancels cannot invalidate the entry in hand.
        Entry entry = std::move(*next);
        m_entries.erase(next);
        // With the clock at the entry's own due time, delays scheduled inside fn count from that
        // time.
        setNow(entry.due);
        entry.fn();
    }
    setNow(now);
}

std::optional<Millis> DeadlineQueue::nextDeadline() const
{
    std::optional<Millis> next;
    for (const Entry& entry : m_entries)
        if (!next || entry.due < *next)
            next = entry.due;
    return next;
}

DeadlineQueue::Id DeadlineQueue::schedule(Millis delay, std::function<void()> fn)
{
    const Id id = m_nextId++;
    m_entries.push_back({m_now + delay, id, std::move(fn)});
    return id;
}

void DeadlineQueue::cancel(Id id)
{
    std::erase_if(m_entries, [id](const Entry& entry) { return entry.id == id; });
}

}  // namespace pellam
