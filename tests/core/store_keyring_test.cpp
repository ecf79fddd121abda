// The store's passwords in a real Secret Service: gnome-keyring on a private session bus of this
// program (tests/peers/keyring.sh), unlocked with a test password. What the keyring holds is read
// with secret-tool, a reader independent of the program.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QFile>

#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"
#include "platform/storage/LibsecretStore.h"
#include "platform/system/NotificationCenter.h"
#include "support/KeyringPeer.h"
#include "support/TestSupport.h"

namespace pellam {
namespace {

using platform::Secret;
using test::KeyringPeer;
using test::TempDir;

class KeyringStore : public ::testing::Test {
protected:
    // One keyring for the whole program: GLib keeps the first session bus it connects to.
    static void SetUpTestSuite() {
        s_keyring = new KeyringPeer;
        if (s_keyring->running())
            ::setenv("DBUS_SESSION_BUS_ADDRESS", s_keyring->busAddress().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete s_keyring;
        s_keyring = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_keyring->running()) << s_keyring->output(); }

    // Starts (or restarts, as a new process would) the store on the folder's defaults file.
    ServerManager& start() {
        m_store.reset();
        m_defaults = std::make_unique<platform::Defaults>(defaultsPath());
        m_store = std::make_unique<ServerManager>(*m_defaults, m_secrets, m_center);
        return *m_store;
    }
    QString defaultsPath() const { return QString::fromStdString(m_dir.file("defaults.json")); }
    QByteArray defaultsFile() const {
        QFile f(defaultsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The keyring's secret for the service (and account, when given) as secret-tool reads it;
    // nothing when it holds none.
    static std::optional<std::string> keyringItem(const char* service, const char* account = nullptr) {
        std::vector<std::string> argv{"secret-tool", "lookup", "service", service};
        if (account)
            argv.insert(argv.end(), {"account", account});
        std::string out;
        if (test::runCommand(argv, &out) != 0)
            return std::nullopt;
        return out;
    }

    static KeyringPeer* s_keyring;
    TempDir m_dir;
    platform::LibsecretStore m_secrets;
    platform::NotificationCenter m_center;
    std::unique_ptr<platform::Defaults> m_defaults;
    std::unique_ptr<ServerManager> m_store;
};

KeyringPeer* KeyringStore::s_keyring = nullptr;

TEST_F(KeyringStore, SharedStoreIsTheSecretServiceAndWritesNoFile) {
    ::setenv("PELLAM_CONFIG_DIR", m_dir.path().c_str(), 1);
    platform::SecretStore::setShared(nullptr);  // chosen again, with the keyring answering
    platform::SecretStore& shared = platform::SecretStore::shared();
    EXPECT_NE(nullptr, dynamic_cast<platform::LibsecretStore*>(&shared));
    ASSERT_TRUE(shared.setPassword("svc", "acct", Secret("kept in the keyring")));
    EXPECT_EQ("kept in the keyring", keyringItem("svc", "acct"));
    EXPECT_EQ(Secret("kept in the keyring"), shared.password("svc", "acct"));
    ASSERT_TRUE(shared.removePassword("svc", "acct"));
    EXPECT_EQ(std::nullopt, keyringItem("svc", "acct"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_dir.file("secrets.json"))));
    platform::SecretStore::setShared(nullptr);
    ::unsetenv("PELLAM_CONFIG_DIR");
}

TEST_F(KeyringStore, ComputerPasswordsAreStoredReadBackAndDeleted) {
    auto office = std::make_shared<ServerInfo>();
    office->setName("Office");
    office->setAddress("office.lan");
    office->setPassword(Secret("desk pw"));
    office->setSshEnabled(true);
    office->setSshUsername("tunnel");
    office->setSshPassword(Secret("ssh pw"));
    ASSERT_TRUE(start().saveServer(office));
    EXPECT_EQ("desk pw", keyringItem(ServerManager::kDesktopPasswordService));
    EXPECT_EQ("ssh pw", keyringItem(ServerManager::kSSHPasswordService));
    EXPECT_FALSE(defaultsFile().contains("desk pw"));
    EXPECT_FALSE(defaultsFile().contains("ssh pw"));

    ServerManager& again = start();
    ASSERT_EQ(1u, again.manualServerList().size());
    const auto stored = again.manualServerList().front();
    EXPECT_EQ(Secret("desk pw"), stored->password());
    EXPECT_EQ(Secret("ssh pw"), stored->sshPassword());

    again.deleteServer(stored, ServerManager::DiscoveredTab::Unchanged);
    EXPECT_EQ(std::nullopt, keyringItem(ServerManager::kDesktopPasswordService));
    EXPECT_EQ(std::nullopt, keyringItem(ServerManager::kSSHPasswordService));
}

TEST_F(KeyringStore, ChatPasswordIsStoredReadBackAndDeleted) {
    ServerManager& store = start();
    store.chatAccount().setJingleUsername("me@chat.example");
    store.chatAccount().setJinglePassword(Secret("chat pw"));
    store.chatAccount().setSignedInPassword("me@chat.example", Secret("chat pw"));
    store.savePrefs();
    EXPECT_EQ("chat pw", keyringItem(ServerManager::kChatPasswordService, "me@chat.example"));
    EXPECT_FALSE(defaultsFile().contains("chat pw"));

    ServerManager& again = start();
    EXPECT_EQ(Secret("chat pw"), again.chatAccount().jinglePassword());
    again.chatAccount().setJingleSavePassword(false);  // the user no longer wants it kept
    again.savePrefs();
    EXPECT_EQ(std::nullopt, keyringItem(ServerManager::kChatPasswordService, "me@chat.example"));
    EXPECT_EQ(Secret(), start().chatAccount().jinglePassword());
}

}  // namespace
}  // namespace pellam
