// The single-instance hand-off: a second start hands its URL to the running program through a
// local socket in the user's runtime folder and learns whether it was taken; the running
// program's socket is never taken from it.
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include "core/net/LaunchMessageReader.h"
#include "platform/system/RunLoop.h"
#include "shell/launch/LaunchUrlChannel.h"
#include "support/TestSupport.h"

namespace pellam::test {
namespace {

// The hand-off blocks its caller, so it runs on another thread while the main loop serves the
// channel.
using HandOff = LaunchUrlChannel::HandOff;
using Listening = LaunchUrlChannel::Listening;

HandOff handOffWhileServing(const QString& path, const QString& message) {
    auto done =
        std::async(std::launch::async, [&] { return LaunchUrlChannel::handOff(path, message); });
    platform::runLoopUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        platform::Millis(20), platform::Millis(15'000));
    return done.get();
}

TEST(LaunchChannel, HandsTheUrlToTheRunningProgram) {
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("pellam.sock"));
    EXPECT_EQ(HandOff::NoProgram, LaunchUrlChannel::handOff(path, QStringLiteral("pellam://x")))
        << "nobody listens yet";

    QStringList received;
    LaunchUrlChannel channel([&](const QString& message) { received << message; });
    ASSERT_EQ(Listening::Yes, channel.listen(path));
    struct stat st {};
    ASSERT_EQ(0, stat(QFile::encodeName(path).constData(), &st));
    EXPECT_EQ(0u, st.st_mode & 077) << "only the user may connect";

    EXPECT_EQ(HandOff::Taken,
              handOffWhileServing(path, QStringLiteral("pellam://h:3390?name=Big%20Office")));
    EXPECT_EQ(HandOff::Taken, handOffWhileServing(path, QString()));
    EXPECT_EQ(QStringList({"pellam://h:3390?name=Big%20Office", ""}), received);
}

TEST(LaunchChannel, ReplacesAStaleSocketButNeverALiveOne) {
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("pellam.sock"));
    {
        LaunchUrlChannel gone([](const QString&) {});
        ASSERT_EQ(Listening::Yes, gone.listen(path));
    }
    QFile stale(path);  // a program that died leaves its socket file behind
    stale.open(QIODevice::WriteOnly);
    stale.close();
    QStringList received;
    LaunchUrlChannel channel([&](const QString& message) { received << message; });
    ASSERT_EQ(Listening::Yes, channel.listen(path));

    // A second program looks at the live socket and leaves it; so does a message it refuses.
    LaunchUrlChannel second([&](const QString& message) { received << "second " + message; });
    EXPECT_EQ(Listening::Taken, second.listen(path));
    EXPECT_EQ(HandOff::NotTaken,
              handOffWhileServing(
                  path, QString(LaunchMessageReader::kMaxMessageBytes + 10, QLatin1Char('a'))));
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(HandOff::Taken, handOffWhileServing(path, QStringLiteral("pellam://after")));
    EXPECT_EQ(QStringList({"pellam://after"}), received);
}

bool runUntil(const std::function<bool()>& done) {
    return platform::runLoopUntil(done, platform::Millis(10), platform::Millis(30'000));
}

// A peer that connects and sends nothing (yet).
std::unique_ptr<QLocalSocket> connected(const QString& path) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    EXPECT_TRUE(socket->waitForConnected(30'000));
    return socket;
}

TEST(LaunchChannel, ServesAFewConnectionsAtOnce) {
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("pellam.sock"));
    QStringList received;
    LaunchUrlChannel channel([&](const QString& message) { received << message; },
                             std::chrono::hours(1));
    ASSERT_EQ(Listening::Yes, channel.listen(path));

    // Connections that send nothing fill the channel; the one beyond the limit is closed at once.
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i <= LaunchUrlChannel::kMaxConnections; ++i) idle.push_back(connected(path));
    ASSERT_TRUE(runUntil(
        [&] { return idle.back()->state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(LaunchUrlChannel::kMaxConnections, channel.openConnections());
    EXPECT_EQ(HandOff::NotTaken, handOffWhileServing(path, QStringLiteral("pellam://full")));

    // One leaves: a hand-off gets through again.
    idle.front()->disconnectFromServer();
    ASSERT_TRUE(runUntil(
        [&] { return channel.openConnections() == LaunchUrlChannel::kMaxConnections - 1; }));
    EXPECT_EQ(HandOff::Taken, handOffWhileServing(path, QStringLiteral("pellam://room")));
    EXPECT_EQ(QStringList({"pellam://room"}), received);
}

TEST(LaunchChannel, DropsAConnectionThatDoesNotFinishItsMessageInTime) {
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("pellam.sock"));
    QStringList received;
    LaunchUrlChannel channel([&](const QString& message) { received << message; },
                             std::chrono::milliseconds(50));
    ASSERT_EQ(Listening::Yes, channel.listen(path));
    const auto silent = connected(path);
    const auto unfinished = connected(path);
    unfinished->write("pellam://never-ending");
    ASSERT_TRUE(runUntil([&] {
        return silent->state() == QLocalSocket::UnconnectedState &&
               unfinished->state() == QLocalSocket::UnconnectedState &&
               channel.openConnections() == 0;
    }));
    EXPECT_TRUE(received.isEmpty());
}

TEST(LaunchChannel, SocketLivesInTheRuntimeFolderOrAPrivateOne) {
    TempDir dir;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.path()));
    const QString inRuntime = LaunchUrlChannel::socketPath();
    EXPECT_TRUE(inRuntime.startsWith(QString::fromStdString(dir.path()) + "/pellam-"))
        << inRuntime.toStdString();
    qputenv("PELLAM_CONFIG_DIR", QByteArray::fromStdString(dir.file("other-profile")));
    EXPECT_NE(inRuntime, LaunchUrlChannel::socketPath()) << "each profile has its own program";

    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = LaunchUrlChannel::socketPath();
    ASSERT_FALSE(fallback.isEmpty());
    struct stat st {};
    ASSERT_EQ(0, lstat(QFile::encodeName(QFileInfo(fallback).path()).constData(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    qunsetenv("PELLAM_CONFIG_DIR");
}

}  // namespace
}  // namespace pellam::test
