// Facts about this device: its user-visible name (the host name) and a stable identifier derived
// from /etc/machine-id, hashed so that the machine id itself is never shown or sent.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace pellam::platform {

class Device {
public:
    // The host name, read once and kept for the life of the process.
    static QString name();
    // The identifier, read once: upper-case hexadecimal in groups joined by "-"; nothing when the
    // machine has no machine id.
    static std::optional<QString> uniqueIdentifier();
    // The identifier derived from a machine id's text (trailing blanks ignored); nothing for an
    // empty one.
    static std::optional<QString> identifierFromMachineId(const QByteArray& machineId);
};

}  // namespace pellam::platform
