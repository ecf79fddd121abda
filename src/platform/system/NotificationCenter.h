// Named notifications with an object and a dictionary, delivered synchronously on the posting
// thread to the observers registered for that name (and, when they named one, that object).
#pragma once

#include <QString>
#include <QVariantMap>
#include <any>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace pellam::platform {

struct Notification {
    QString name;
    std::any object;        // what the poster sends along (a record, an index); may be empty
    const void* sender = nullptr;  // identity of the poster, for observers that filter by it
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using ObserverId = uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // sender nullptr observes every sender.
    ObserverId addObserver(const QString& name, Handler handler, const void* sender = nullptr);
    void removeObserver(ObserverId id);
    void post(const QString& name, std::any object = {}, QVariantMap userInfo = {},
              const void* sender = nullptr);

private:
    struct Entry {
        ObserverId id;
        QString name;
        const void* sender;
        Handler handler;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    ObserverId m_next = 1;
};

} // namespace pellam::platform
