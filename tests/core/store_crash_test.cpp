// Saving after every change survives a crash: a child process files computers one by one and is
// killed (SIGKILL) between or during writes; the defaults file it leaves must always load whole.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"
#include "platform/storage/MemorySecretStore.h"
#include "platform/system/NotificationCenter.h"
#include "support/TestSupport.h"

namespace pellam {
namespace {

constexpr char kChildFileVariable[] = "PELLAM_STORE_CRASH_FILE";

QString computerName(int i) {
    return QStringLiteral("pc%1").arg(i, 6, 10, QLatin1Char('0'));
}

// How many computers the file holds, or -1 when it is not a whole JSON document.
int savedCount(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return -1;
    return static_cast<int>(doc.object().value("manualServerList").toObject().size());
}

// The writer, run only as the child of the test below: it files one computer after another
// until it is killed (or a minute passes, so that it never outlives a broken parent).
TEST(StoreCrash, ChildWriter) {
    const char* file = std::getenv(kChildFileVariable);
    if (!file)
        GTEST_SKIP() << "runs only as the child of StoreCrash.KilledWriterLeavesALoadableFile";
    platform::Defaults defaults(QString::fromUtf8(file));
    platform::MemorySecretStore secrets;
    platform::NotificationCenter center;
    ServerManager sm(defaults, secrets, center);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int i = static_cast<int>(sm.manualServerList().size());
         std::chrono::steady_clock::now() < until; ++i) {
        auto s = std::make_shared<ServerInfo>();
        s->setName(computerName(i));
        s->setAddress("10.1.0.1");
        s->setPassword(platform::Secret("pw"));
        ASSERT_TRUE(sm.saveServer(s));
    }
}

TEST(StoreCrash, KilledWriterLeavesALoadableFile) {
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.file("defaults.json"));
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';

    std::mt19937 random(12345);
    int previous = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::ChildProcess writer;
        ASSERT_TRUE(writer.start({self, "--gtest_filter=StoreCrash.ChildWriter"},
                                 dir.file("writer.log"),
                                 {std::string(kChildFileVariable) + "=" + path.toStdString()}));
        // Let it write a few times, then kill it at a moment that falls anywhere in a write.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (savedCount(path) < previous + 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ASSERT_EQ(0, ::kill(writer.pid(), SIGKILL));
        EXPECT_EQ(128 + SIGKILL, writer.waitForExit(std::chrono::seconds(10)));

        const int count = savedCount(path);
        ASSERT_GE(count, previous + 3) << "the file is torn or lost saved computers";
        platform::Defaults defaults(path);
        platform::MemorySecretStore secrets;
        platform::NotificationCenter center;
        ServerManager sm(defaults, secrets, center);
        ASSERT_EQ(static_cast<std::size_t>(count), sm.manualServerList().size());
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(computerName(i), sm.manualServerList()[i]->name());
            ASSERT_EQ("10.1.0.1", sm.manualServerList()[i]->address());
        }
        previous = count;
    }
}

}  // namespace
}  // namespace pellam
