// Facts about this device: its user-visible name (the host name), its model as the firmware names
// it, and a stable identifier derived from /etc/machine-id, hashed so that the machine id itself is
// never shown or sent.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace pellam::platform {

class Device {
public:
    // The host name, read once and kept for the life of the process.
    static QString name();
    // The model, short enough for a row of a settings screen: the device tree's model (phones and
    // boards), else the firmware's product name (PCs); empty when neither names one. Read once.
    static QString model();
    // The same, read from the files under root (a folder laid out like "/").
    static QString modelUnder(const QString& root);
    // The identifier, read once: upper-case hexadecimal in groups joined by "-"; nothing when the
    // machine has no machine id.
    static std::optional<QString> uniqueIdentifier();
    // The identifier derived from a machine id's text (trailing blanks ignored); nothing for an
    // empty one.
    static std::optional<QString> identifierFromMachineId(const QByteArray& machineId);
};

}  // namespace pellam::platform
