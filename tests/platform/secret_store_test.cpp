#include "platform/SecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "platform/FileSecretStore.h"
#include "platform/LibsecretStore.h"
#include "platform/MemorySecretStore.h"
#include "support/KeyringPeer.h"
#include "support/TestSupport.h"

using namespace pellam::platform;
using pellam::test::TempDir;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sets an environment variable for the scope, restoring the old value (or its absence) after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The behaviour every store shares.
void checkStore(SecretStore& store)
{
    const QString service = QStringLiteral("pellam.rdp");
    EXPECT_FALSE(store.password(service, QStringLiteral("alice")));
    EXPECT_TRUE(store.removePassword(service, QStringLiteral("alice")));  // nothing there: fine

    ASSERT_TRUE(store.setPassword(service, QStringLiteral("alice"), Secret("s3cr\xc3\xa9t")));
    ASSERT_TRUE(store.setPassword(service, QStringLiteral("bob"), Secret("other")));
    ASSERT_TRUE(store.setPassword(QStringLiteral("pellam.ssh"), QStringLiteral("alice"), Secret("ssh")));
    EXPECT_EQ(Secret("s3cr\xc3\xa9t"), store.password(service, QStringLiteral("alice")));
    EXPECT_EQ(Secret("ssh"), store.password(QStringLiteral("pellam.ssh"), QStringLiteral("alice")));

    ASSERT_TRUE(store.setPassword(service, QStringLiteral("alice"), Secret("replaced")));
    EXPECT_EQ(Secret("replaced"), store.password(service, QStringLiteral("alice")));

    ASSERT_TRUE(store.removePassword(service, QStringLiteral("alice")));
    EXPECT_FALSE(store.password(service, QStringLiteral("alice")));
    EXPECT_EQ(Secret("other"), store.password(service, QStringLiteral("bob")));
}

}  // namespace

TEST(Secret, CopiesAndMovesLeaveNoTextBehind)
{
    Secret a("password");
    Secret b = a;
    EXPECT_EQ(a, b);
    Secret c = std::move(a);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from secret is wiped
    EXPECT_EQ("password", c.text());
    b = std::move(c);
    EXPECT_TRUE(c.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ("password", b.text());
    b.clear();
    EXPECT_TRUE(b.empty());
}

TEST(MemorySecretStore, StoresAndFails)
{
    MemorySecretStore store;
    checkStore(store);
    store.setFailing(true);
    EXPECT_FALSE(store.setPassword(QStringLiteral("s"), QStringLiteral("a"), Secret("x")));
    EXPECT_FALSE(store.password(QStringLiteral("pellam.rdp"), QStringLiteral("bob")));
}

TEST(FileSecretStore, StoresInPrivateFileThatOutlivesTheStore)
{
    TempDir dir;
    const std::string path = dir.file("secrets.json");
    {
        FileSecretStore store(qs(path));
        checkStore(store);
    }
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    FileSecretStore again(qs(path));
    EXPECT_EQ(Secret("other"), again.password(QStringLiteral("pellam.rdp"), QStringLiteral("bob")));
    // Two stores on one file (two processes of one profile) see each other's writes.
    ASSERT_TRUE(again.setPassword(QStringLiteral("pellam.rdp"), QStringLiteral("carol"), Secret("c")));
    FileSecretStore third(qs(path));
    EXPECT_EQ(Secret("c"), third.password(QStringLiteral("pellam.rdp"), QStringLiteral("carol")));
}

TEST(SecretStore, WithoutSessionBusSharedStoreIsTheFileBesideTheDefaults)
{
    TempDir dir;
    ScopedEnv config("PELLAM_CONFIG_DIR", dir.path().c_str());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    SecretStore::setShared(nullptr);  // choose again under this environment
    ASSERT_TRUE(SecretStore::shared().setPassword(QStringLiteral("svc"), QStringLiteral("acct"), Secret("pw")));
    EXPECT_NE(std::string::npos, readFile(dir.file("secrets.json")).find("acct"));
    EXPECT_EQ(Secret("pw"), SecretStore::shared().password(QStringLiteral("svc"), QStringLiteral("acct")));

    SecretStore::setShared(std::make_unique<MemorySecretStore>());
    EXPECT_FALSE(SecretStore::shared().password(QStringLiteral("svc"), QStringLiteral("acct")));
    SecretStore::setShared(nullptr);
}

TEST(LibsecretStore, BusWithoutSecretServiceIsNotAvailableAndFailsCleanly)
{
    // A private session bus on which nothing provides the Secret Service (nor starts one).
    const pellam::test::KeyringPeer bus(pellam::test::KeyringPeer::Kind::BusOnly);
    ASSERT_TRUE(bus.running()) << bus.output();
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.busAddress().c_str());

    EXPECT_FALSE(LibsecretStore::isAvailable(Millis(5'000)));
    LibsecretStore store(Millis(5'000));
    EXPECT_FALSE(store.setPassword(QStringLiteral("svc"), QStringLiteral("acct"), Secret("pw")));
    EXPECT_FALSE(store.password(QStringLiteral("svc"), QStringLiteral("acct")));
}
