#include "platform/system/Device.h"

#include <algorithm>
#include <iterator>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>

namespace pellam::platform {

namespace {

// systemd's file, then the older D-Bus location some systems still use alone.
constexpr const char* kMachineIdFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

// Where the model is named, best first: the device tree (phones and boards; the same node twice),
// then the firmware's DMI table (PCs).
constexpr const char* kModelFiles[] = {"proc/device-tree/model",
                                       "sys/firmware/devicetree/base/model",
                                       "sys/class/dmi/id/product_name"};

// What firmware puts in the product name when the maker left it empty.
constexpr const char* kPlaceholderModels[] = {
    "to be filled by o.e.m.", "system product name", "default string", "not applicable",
    "not specified", "none", "unknown", "o.e.m.", "oem", "type1productconfigid"};

constexpr int kShortModelLength = 24;

// The model's name without what makes it long: a parenthesised note ("Standard PC (Q35 + ICH9,
// 2009)"), a board revision ("Raspberry Pi 4 Model B Rev 1.4") and words beyond a row's width.
QString shortModel(const QString& model)
{
    static const QRegularExpression notes(QStringLiteral("\\(.*\\)|\\bRev\\b.*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString text = QString(model).remove(notes).simplified();
    while (text.size() > kShortModelLength && text.contains(u' '))
        text.truncate(text.lastIndexOf(u' '));
    return text.left(kShortModelLength);
}

}  // namespace

QString Device::name()
{
    static const QString name = QHostInfo::localHostName();
    return name;
}

QString Device::model()
{
    static const QString model = modelUnder(QStringLiteral("/"));
    return model;
}

QString Device::modelUnder(const QString& root)
{
    const QDir folder(root);
    for (const char* path : kModelFiles) {
        QFile file(folder.filePath(QString::fromLatin1(path)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The device tree's strings end in a NUL.
        const QString model = shortModel(QString::fromUtf8(file.read(256)).remove(QChar(0)));
        const auto isModel = [&](const char* p) {
            return model.compare(QLatin1String(p), Qt::CaseInsensitive) == 0;
        };
        const bool placeholder =
            std::any_of(std::begin(kPlaceholderModels), std::end(kPlaceholderModels), isModel);
        if (!model.isEmpty() && !placeholder)
            return model;
    }
    return {};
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
