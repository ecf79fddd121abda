// The address screen: the computer's address and desktop port (or, for a discovered computer, its
// local and Internet addresses, read only), and the way to the SSH tunnel screen.
//
// The address field takes "host", "host:port", an IPv6 literal alone, "[IPv6]" and "[IPv6]:port";
// a port typed there moves into the port field. An IPv6 literal is kept in brackets, since the
// record's address and port are joined with a colon when the session connects. A port outside 1
// to 65535 (blank or 0 means 3389) and an address that cannot be read are refused with an alert and
// not stored.
#pragma once

#include <optional>

#include "shell/settings/ServerViewGenericDetailController.h"

namespace pellam {

class ServerViewAddress : public ServerViewGenericDetailController {
public:
    enum Tag { AddressField = 1, PortField = 2 };

    // The parts of a typed address: the host as the record keeps it, and the port text typed
    // after it (empty when none was).
    struct AddressParts {
        QString host;
        QString port;
    };
    // None when the text is no address of the forms above.
    static std::optional<AddressParts> splitAddress(const QString& text);
    // The port a text names: 0 for a blank text (the default port), none for anything but a
    // number from 0 to 65535.
    static std::optional<int> portFromText(const QString& text);

    using ServerViewGenericDetailController::ServerViewGenericDetailController;

    QString getUniqueID() const override { return QStringLiteral("SVAddress"); }
    QString title() const override { return localized("Address"); }
    std::vector<platform::TableSection> sections() const override;
    bool canConnect() const override;

    void updateViewFromServer() override;
    bool updateServerFromView() override;

    void rowTapped(platform::IndexPath path) override;
    void textChanged(int tag, const QString& text) override;
    void editingEnded(int tag) override;

    const QString& addressText() const { return m_address; }
    const QString& portText() const { return m_port; }

protected:
    void focusMissingField() override;

private:
    QString m_address;
    QString m_port;
    QString m_sshProxyLabel;
};

}  // namespace pellam
