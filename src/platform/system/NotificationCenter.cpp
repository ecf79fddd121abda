/*
 * Delivers named notifications to registered handlers on the posting thread, through a
 * process-wide instance. Observers live in a vector guarded by a mutex. post() first collects the
 * ids of matching observers, then looks up each one again and calls a copy of its handler outside
 * the lock, so handlers may post, add or remove observers without deadlock.
 */
#include "platform/system/NotificationCenter.h"

#include <algorithm>

namespace pellam::platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString& name, Handler handler,
                                                               const void* sender)
{
    std::lock_guard lock(m_mutex);
    // Ids start at 1 and only increase, so removeObserver() erases just the entry it is given. An
    // unknown id erases nothing.
    ObserverId id = m_next++;
    m_entries.push_back({id, name, sender, std::move(handler)});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [id](const Entry& e) { return e.id == id; });
}

void NotificationCenter::post(const QString& name, std::any object, QVariantMap userInfo, const void* sender)
{
    Notification note{name, std::move(object), sender, std::move(userInfo)};
    // Deliver to a snapshot taken under the lock, so observers may add or remove observers; one
    // removed during this delivery is skipped if it has not run yet.
    std::vector<ObserverId> ids;
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& e : m_entries)
            if (e.name == name && (!e.sender || e.sender == sender))
                ids.push_back(e.id);
    }
    for (ObserverId id : ids) {
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
            if (it == m_entries.end())
                continue;
            // A copy, so the handler runs after the lock is released and survives its own removal
            // while it runs.
            handler = it->handler;
        }
        handler(note);
    }
}

} // namespace pellam::platform
