// A server store on a defaults file in a fresh folder, an in-memory secret store and its own
// notification centre, with an observer that records every store notification as a line of text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"
#include "platform/storage/MemorySecretStore.h"
#include "platform/system/NotificationCenter.h"
#include "support/TestSupport.h"

namespace pellam::test {

// One line per notification: "Added office", "Updated office", "Removed office d=1 row=0",
// "JingleUpdated 2", "Begin", "End".
class RecordingObserver {
public:
    // Subscribes record() to each of the nine store notification names and keeps every returned
    // id, so the destructor can undo exactly these subscriptions and no others.
    explicit RecordingObserver(platform::NotificationCenter& center) : m_center(center) {
        const char* names[] = {
            kJingleServerAdded,    kJingleServerUpdated,      kJingleServerRemoved,
            kManualServerRemoved,  kBonjourServerUpdateBegin, kBonjourServerAdded,
            kBonjourServerRemoved, kBonjourServerUpdateEnd,   kBonjourServerUpdated};
        for (const char* name : names)
            m_ids.push_back(
                m_center.addObserver(name, [this](const platform::Notification& n) { record(n); }));
    }
    // Removing each observer before the object goes stops the centre from calling record() through
    // a dangling this.
    ~RecordingObserver() {
        for (auto id : m_ids) m_center.removeObserver(id);
    }
    // Hands back the lines recorded since the last take and leaves the list empty, so each check
    // sees only the notifications its own step caused.
    std::vector<std::string> take() { return std::exchange(m_lines, {}); }

private:
    // The soulname wins when it is not empty: a server named "Office" with soulname "soul" is
    // labelled "soul"; without one it is labelled "Office".
    static std::string label(const ServerInfo& s) {
        return (s.soulname().isEmpty() ? s.name() : s.soulname()).toStdString();
    }
    void record(const platform::Notification& n) {
        std::string line = n.name.toStdString();
        // Strips a leading family prefix, so "BonjourServerRemoved" becomes "Removed"; a name
        // starting with none of them is kept whole.
        for (const char* prefix : {"BonjourServer", "JingleServer", "ManualServer"}) {
            if (line.starts_with(prefix))
                line = line.substr(std::string(prefix).size());
        }
        // The payload is tried as a server, an index, then a removal; any other payload adds
        // nothing to the line. The removal's bool flag prints as 1 or 0.
        if (const auto* server = std::any_cast<std::shared_ptr<ServerInfo>>(&n.object))
            line += " " + label(**server);
        else if (const auto* index = std::any_cast<int>(&n.object))
            line += " " + std::to_string(*index);
        else if (const auto* removal = std::any_cast<BonjourServerRemoval>(&n.object))
            line += " " + label(*removal->serverInfo) +
                    " d=" + std::to_string(removal->isDiscoveredList) +
                    " row=" + std::to_string(removal->index);
        m_lines.push_back(line);
    }

    platform::NotificationCenter& m_center;
    std::vector<platform::NotificationCenter::ObserverId> m_ids;
    std::vector<std::string> m_lines;
};

class StoreFixture : public ::testing::Test {
protected:
    // m_dir is declared before m_path, so the folder exists when the path is built from it.
    StoreFixture() : m_path(QString::fromStdString(m_dir.file("defaults.json"))) {}

    // Starts (or restarts, as a new process would) the store on the defaults file.
    ServerManager& start() {
        // The old store goes first because it refers to *m_defaults, which the next line replaces.
        // The secrets and the centre survive a restart, as a keychain would outlive a process.
        m_store.reset();
        m_defaults = std::make_unique<platform::Defaults>(m_path);
        m_notices = 0;
        m_store = std::make_unique<ServerManager>(*m_defaults, m_secrets, m_center,
                                                  [this] { ++m_notices; });
        return *m_store;
    }
    // Overwrites the defaults file; call it before start() so the new store reads this text.
    void writeFile(const QByteArray& json) {
        QFile f(m_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    QByteArray fileText() const {
        QFile f(m_path);
        // Empty when the file cannot be opened, for example before anything has been saved.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    platform::Defaults& defaults() { return *m_defaults; }
    std::optional<platform::Secret> secret(const char* service, const QString& account) {
        return m_secrets.password(QLatin1String(service), account);
    }
    static QStringList names(const ServerList& list) {
        QStringList n;
        for (const auto& s : list) n << s->name();
        return n;
    }

    TempDir m_dir;
    QString m_path;
    platform::MemorySecretStore m_secrets;
    platform::NotificationCenter m_center;
    std::unique_ptr<platform::Defaults> m_defaults;
    std::unique_ptr<ServerManager> m_store;
    int m_notices = 0;
};

inline std::shared_ptr<ServerInfo> makeServer(const QString& name, int type,
                                              const QString& soulname = {}) {
    auto s = std::make_shared<ServerInfo>();
    s->setName(name);
    s->setServerType(type);
    s->setSoulname(soulname);
    // The address is the lowercased name plus ".lan": "Office" becomes "office.lan".
    s->setAddress(name.toLower() + ".lan");
    return s;
}

}  // namespace pellam::test
