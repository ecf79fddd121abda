#include "shell/launch/LaunchUrlChannel.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "core/net/LaunchMessageReader.h"
#include "platform/storage/Defaults.h"

namespace pellam {

namespace {

constexpr char kAcknowledgement[] = "ok\n";
// How long a look at a socket file waits for the program behind it to accept.
constexpr std::chrono::milliseconds kProbeBound{2000};

// No program is there: no socket file, or one that nobody listens at.
bool isGone(QLocalSocket::LocalSocketError error) {
    return error == QLocalSocket::ServerNotFoundError ||
           error == QLocalSocket::ConnectionRefusedError;
}

// An exclusive lock on a file of its own, held while it lives; none when the file cannot be made
// (then nothing is serialised, as before there was a lock).
class FileLock {
public:
    explicit FileLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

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

LaunchUrlChannel::HandOff LaunchUrlChannel::handOff(const QString& path, const QString& message,
                                                    std::chrono::milliseconds bound) {
    if (path.isEmpty())
        return HandOff::NoProgram;
    const int ms = static_cast<int>(bound.count());
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(ms))
        return isGone(socket.error()) ? HandOff::NoProgram : HandOff::NotTaken;
    QByteArray bytes = message.toUtf8();
    // The reader at the other end takes no more; the start checked the URL against the same
    // bound before it came here.
    if (static_cast<std::size_t>(bytes.size()) > LaunchMessageReader::kMaxMessageBytes)
        return HandOff::NotTaken;
    bytes.append('\n');
    socket.write(bytes);
    if (!socket.waitForBytesWritten(ms))
        return HandOff::NotTaken;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(ms)) answer += socket.readAll();
    return answer == kAcknowledgement ? HandOff::Taken : HandOff::NotTaken;
}

bool LaunchUrlChannel::isAnswered(const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(static_cast<int>(kProbeBound.count()))) {
        socket.abort();
        return true;
    }
    // Anything but a refusal (a busy program, a full queue) is a program that is there.
    return !isGone(socket.error());
}

LaunchUrlChannel::LaunchUrlChannel(Receiver receiver, std::chrono::milliseconds messageBound)
    : m_receiver(std::move(receiver)), m_messageBound(messageBound) {}

LaunchUrlChannel::~LaunchUrlChannel() {
    if (m_server)
        m_server->close();
}

LaunchUrlChannel::Listening LaunchUrlChannel::listen(const QString& path) {
    if (path.isEmpty())
        return Listening::Failed;
    // Two starts at once each find no program: the lock lets one of them look, replace and
    // listen at a time, so that neither removes the other's new socket.
    const FileLock lock(path + QStringLiteral(".lock"));
    // Listening would replace the socket file whoever listens at it (a socket with access options
    // is made aside and renamed into place): a live program's is looked at first, and left alone.
    if (QFileInfo::exists(path)) {
        if (isAnswered(path))
            return Listening::Taken;
        QLocalServer::removeServer(path);
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_server.reset();
        return Listening::Failed;
    }
    QLocalServer* server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            if (m_openConnections >= kMaxConnections) {
                socket->abort();
                socket->deleteLater();
            } else {
                serve(socket);
            }
        }
    });
    return Listening::Yes;
}

void LaunchUrlChannel::serve(QLocalSocket* socket) {
    ++m_openConnections;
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
    auto reader = std::make_shared<LaunchMessageReader>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reader] {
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
        socket->write(kAcknowledgement);
        socket->flush();
        socket->disconnectFromServer();
        m_receiver(QString::fromStdString(reader->message()));
    });
}

}  // namespace pellam
