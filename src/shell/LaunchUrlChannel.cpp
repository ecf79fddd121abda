/*
 * Both ends of the single-instance hand-off. socketPath picks a per-user, per-profile path, and
 * handOff sends one newline-ended message there and succeeds only on the acknowledgement. listen
 * and serve run on the receiving side: each accepted socket gets a timer and a
 * LaunchMessageReader. A complete message is acknowledged, then passed to the receiver.
 * m_openConnections counts live served sockets and drops when each one is destroyed, which is how
 * the connection limit is kept.
 */
#include "shell/LaunchUrlChannel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "core/net/LaunchMessageReader.h"
#include "platform/Defaults.h"

namespace pellam {

namespace {

// handOff compares the whole answer to this, so a partial or different reply counts as failure.
constexpr char kAcknowledgement[] = "ok\n";

// Our own folder under the temporary folder: made with mode 0700, and used only when it is a real
// folder of this user that nobody else may enter.
QString privateTemporaryFolder() {
    const QByteArray path =
        QDir::tempPath().toLocal8Bit() + "/pellam-" + QByteArray::number(getuid());
    // EEXIST is accepted because an earlier run may have made the folder. The checks that follow
    // decide whether it is used.
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    // lstat refuses a symbolic link rather than following it. Any permission bit for group or
    // others refuses the folder.
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return QString::fromLocal8Bit(path);
}

}  // namespace

QString LaunchUrlChannel::socketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = privateTemporaryFolder();
    if (folder.isEmpty())
        return {};
    // These are the first 16 hex characters of the SHA-256 of the absolute configuration path, so
    // different configuration folders give different socket names.
    const QByteArray profile =
        QCryptographicHash::hash(
            QDir(platform::Defaults::configDirectory()).absolutePath().toUtf8(),
            QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return folder + QStringLiteral("/pellam-") + QString::fromLatin1(profile) +
           QStringLiteral(".sock");
}

bool LaunchUrlChannel::handOff(const QString& path, const QString& message,
                               std::chrono::milliseconds bound) {
    if (path.isEmpty())
        return false;
    // Each of the waits below gets the whole bound on its own.
    const int ms = static_cast<int>(bound.count());
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(ms))
        return false;
    QByteArray bytes = message.toUtf8();
    bytes.append('\n');
    socket.write(bytes);
    if (!socket.waitForBytesWritten(ms))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(ms)) answer += socket.readAll();
    return answer == kAcknowledgement;
}

LaunchUrlChannel::LaunchUrlChannel(Receiver receiver, std::chrono::milliseconds messageBound)
    : m_receiver(std::move(receiver)), m_messageBound(messageBound) {}

LaunchUrlChannel::~LaunchUrlChannel() {
    if (m_server)
        m_server->close();
}

bool LaunchUrlChannel::listen(const QString& path) {
    if (path.isEmpty())
        return false;
    m_server = std::make_unique<QLocalServer>();
    // Restricts the socket to the current user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // The first listen fails when a socket file is left behind, so the file is removed and
        // listening tried once more.
        QLocalServer::removeServer(path);
        if (!m_server->listen(path)) {
            m_server.reset();
            return false;
        }
    }
    QLocalServer* server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            // Connections beyond kMaxConnections are closed at once without being served.
            if (m_openConnections >= kMaxConnections) {
                socket->abort();
                socket->deleteLater();
            } else {
                serve(socket);
            }
        }
    });
    return true;
}

void LaunchUrlChannel::serve(QLocalSocket* socket) {
    ++m_openConnections;
    // Tied to destruction, so the count falls however the socket ends: disconnect, timeout or
    // refusal.
    QObject::connect(socket, &QObject::destroyed, m_server.get(), [this] { --m_openConnections; });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that does not finish its message in time is dropped, so that idle connections cannot
    // keep real hand-offs out.
    auto* bound = new QTimer(socket);
    bound->setSingleShot(true);
    QObject::connect(bound, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    bound->start(m_messageBound);
    // Shared, because the readyRead handler holds its own copy across calls.
    auto reader = std::make_shared<LaunchMessageReader>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reader] {
        // Data after a complete or refused message is ignored.
        if (reader->state() != LaunchMessageReader::State::Incomplete)
            return;
        const QByteArray bytes = socket->readAll();
        switch (reader->append(
            std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
            case LaunchMessageReader::State::Incomplete:
                return;
            case LaunchMessageReader::State::Refused:
                socket->abort();
                socket->deleteLater();
                return;
            case LaunchMessageReader::State::Complete:
                break;
        }
        // The peer is acknowledged and disconnected before the receiver runs.
        socket->write(kAcknowledgement);
        socket->flush();
        socket->disconnectFromServer();
        m_receiver(QString::fromStdString(reader->message()));
    });
}

}  // namespace pellam
