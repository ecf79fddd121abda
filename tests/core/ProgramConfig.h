// A configuration folder for the program, written as the program keeps it, before the program (or
// the process's own shared store) reads it: the reachability checks pointed at 127.0.0.1, where the
// test peers listen, the given computers saved, and the tab the lists open on. Saved passwords go
// to the folder's secrets file, where the program keeps them when no Secret Service answers (run
// it without a session bus).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"
#include "platform/storage/FileSecretStore.h"
#include "platform/system/NotificationCenter.h"
#include "support/TestSupport.h"

namespace pellam::test {

// A computer entered by hand.
inline std::shared_ptr<ServerInfo> manualComputer(const QString& name, const QString& address,
                                                  int port = 3389) {
    auto computer = std::make_shared<ServerInfo>();
    computer->setName(name);
    computer->setAddress(address);
    computer->setPort(port);
    return computer;
}

class ProgramConfig {
public:
    // more: further settings and the chat account, written with the preferences.
    using More = std::function<void(platform::Defaults& defaults, ServerManager& store)>;

    ProgramConfig(const std::vector<std::shared_ptr<ServerInfo>>& computers, int selectedServerTab,
                  const More& more = {}) {
        platform::Defaults defaults(QString::fromStdString(m_dir.file("defaults.json")));
        defaults.setObject(QStringLiteral("ReachabilityHost"), QStringLiteral("127.0.0.1"));
        platform::FileSecretStore secrets(QString::fromStdString(m_dir.file("secrets.json")));
        platform::NotificationCenter center;
        ServerManager store(defaults, secrets, center);
        for (const auto& computer : computers) store.saveServer(computer);
        store.setSelectedServerTab(selectedServerTab);
        if (more)
            more(defaults, store);
        store.savePrefs();
    }
    // For PELLAM_CONFIG_DIR.
    const std::string& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
};

}  // namespace pellam::test
