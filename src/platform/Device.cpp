#include "platform/Device.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostInfo>

namespace pellam::platform {

namespace {

// systemd's file, then the older D-Bus location some systems still use alone.
constexpr const char* kMachineIdFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

}  // namespace

QString Device::name()
{
    static const QString name = QHostInfo::localHostName();
    return name;
}

std::optional<QString> Device::uniqueIdentifier()
{
    static const std::optional<QString> identifier = []() -> std::optional<QString> {
        for (const char* path : kMachineIdFiles) {
            QFile file(QString::fromLatin1(path));
            if (file.open(QIODevice::ReadOnly))
                if (auto id = identifierFromMachineId(file.read(256)))
                    return id;
        }
        return std::nullopt;
    }();
    return identifier;
}

std::optional<QString> Device::identifierFromMachineId(const QByteArray& machineId)
{
    QByteArray id = machineId.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    // Keyed with the program's name, as systemd advises for application-specific ids, so the
    // identifier cannot be matched with other programs' or turned back into the machine id.
    QByteArray digest =
        QCryptographicHash::hash("pellam device identifier:" + id, QCryptographicHash::Sha256);
    QString hex = QString::fromLatin1(digest.left(16).toHex()).toUpper();
    // The 8-4-4-4-12 grouping of a UUID.
    return hex.left(8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' +
           hex.mid(20, 12);
}

}  // namespace pellam::platform
