#include "shell/LaunchUrlChannel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/Defaults.h"

namespace pellam {

namespace {

constexpr char kAcknowledgement[] = "ok\n";

// Our own folder under the temporary folder: made with mode 0700, and used only when it is a real
// folder of this user that nobody else may enter.
QString privateTemporaryFolder() {
    const QByteArray path =
        QDir::tempPath().toLocal8Bit() + "/pellam-" + QByteArray::number(getuid());
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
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

LaunchUrlChannel::LaunchUrlChannel(Receiver receiver) : m_receiver(std::move(receiver)) {}

LaunchUrlChannel::~LaunchUrlChannel() {
    if (m_server)
        m_server->close();
}

bool LaunchUrlChannel::listen(const QString& path) {
    if (path.isEmpty())
        return false;
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        QLocalServer::removeServer(path);
        if (!m_server->listen(path)) {
            m_server.reset();
            return false;
        }
    }
    QLocalServer* server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // The message is one line; a peer that sends more than a URL's worth is dropped.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kMaxMessageBytes)
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(kMaxMessageBytes + 1);
                if (!line.endsWith('\n')) {
                    socket->abort();
                    return;
                }
                socket->write(kAcknowledgement);
                socket->flush();
                socket->disconnectFromServer();
                m_receiver(QString::fromUtf8(line.chopped(1)));
            });
        }
    });
    return true;
}

}  // namespace pellam
