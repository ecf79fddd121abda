#include "platform/storage/SecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include "platform/storage/FileSecretStore.h"
#include "platform/storage/LibsecretStore.h"
#include "platform/storage/MemorySecretStore.h"
#include "platform/storage/SecretQueue.h"
#include "platform/system/RunLoop.h"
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

// The file store where the file cannot serve: each failure says why in words naming the file,
// and nothing is written over what is there.
TEST(FileSecretStore, SaysWhyItCannotReadOrWriteAndSetsADamagedFileAside)
{
    TempDir dir;
    const std::string path = dir.file("secrets.json");

    // A folder in the file's place: every call fails, and the folder stays.
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
    {
        FileSecretStore store(qs(path));
        QString error;
        EXPECT_FALSE(store.setPassword(QStringLiteral("svc"), QStringLiteral("a"), Secret("pw"), &error));
        EXPECT_TRUE(error.startsWith(qs(path) + " cannot be read (")) << error.toStdString();
        error.clear();
        EXPECT_FALSE(store.password(QStringLiteral("svc"), QStringLiteral("a"), &error));
        EXPECT_FALSE(error.isEmpty()) << "a read that failed is not a missing password";
        error.clear();
        const auto found = store.passwords(QStringLiteral("svc"), {QStringLiteral("a"), QStringLiteral("b")}, &error);
        EXPECT_EQ(2u, found.size());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(store.takeNotice().isEmpty());
    }
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(0, ::rmdir(path.c_str()));

    // Not JSON: set aside once, said once, and the store goes on empty.
    {
        std::ofstream(path) << "svc = pw\n";
    }
    FileSecretStore store(qs(path));
    QString error;
    EXPECT_FALSE(store.password(QStringLiteral("svc"), QStringLiteral("a"), &error));
    EXPECT_TRUE(error.isEmpty());
    const QString notice = store.takeNotice();
    EXPECT_TRUE(notice.startsWith(qs(path) + " is damaged (")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("it is kept as " + qs(path) + ".bad-")) << notice.toStdString();
    EXPECT_TRUE(store.takeNotice().isEmpty()) << "said once";
    EXPECT_TRUE(store.setPassword(QStringLiteral("svc"), QStringLiteral("a"), Secret("pw"), &error));
    EXPECT_EQ(Secret("pw"), store.password(QStringLiteral("svc"), QStringLiteral("a")));
    EXPECT_TRUE(store.takeNotice().isEmpty());
}

// A store whose calls wait until the test lets them go, as a keyring waits for the user to type
// its password into the shell's prompt.
class PromptingStore : public MemorySecretStore {
public:
    bool setPassword(const QString& service, const QString& account, const Secret& secret,
                     QString* error = nullptr) override
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_answered; });
        lock.unlock();
        return MemorySecretStore::setPassword(service, account, secret, error);
    }
    bool isWaiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    void answer()
    {
        std::lock_guard lock(m_mutex);
        m_answered = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_answered = false;
};

TEST(SecretQueue, CallsWaitOffTheMainThreadAndAnswerThereInOrder)
{
    PromptingStore store;
    std::vector<std::string> answers;
    {
        SecretQueue queue(store);
        queue.perform([](SecretStore& s) { s.setPassword("svc", "a", Secret("first")); },
                      [&] { answers.push_back("stored"); });
        std::optional<Secret> read;
        queue.perform([&read](SecretStore& s) { read = s.password("svc", "a"); },
                      [&] { answers.push_back("read " + (read ? read->text() : "nothing")); });
        // The main loop goes on while the store waits for its "user", for as long as that takes.
        int turns = 0;
        auto ticking = Timer::repeating(Millis(5), [&] { ++turns; });
        ASSERT_TRUE(runLoopUntil([&] { return store.isWaiting() && turns >= 20; }, Millis(10),
                                 Millis(60'000)));
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(queue.isBusy());
        store.answer();
        // The read was asked after the write: it sees it, and answers after it.
        ASSERT_TRUE(runLoopUntil([&] { return answers.size() == 2; }, Millis(10), Millis(60'000)));
        EXPECT_EQ((std::vector<std::string>{"stored", "read first"}), answers);
        EXPECT_FALSE(queue.isBusy());

        // finish() runs what is asked for, and its answers, before it returns.
        queue.perform([](SecretStore& s) { s.removePassword("svc", "a"); },
                      [&] { answers.push_back("removed"); });
        EXPECT_TRUE(queue.finish(Millis(60'000)));
        EXPECT_EQ("removed", answers.back());
    }
    EXPECT_EQ(0u, store.count());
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
    LibsecretStore store;
    EXPECT_FALSE(store.setPassword(QStringLiteral("svc"), QStringLiteral("acct"), Secret("pw")));
    EXPECT_FALSE(store.password(QStringLiteral("svc"), QStringLiteral("acct")));
}
