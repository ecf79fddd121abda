/*
 * Backs the address screen: it turns the record into field text, parses what the user types back
 * into a host and a port, and builds the table. Typed text waits in m_address and m_port until
 * editing of either field ends. editingEnded then trims both and runs updateServerFromView, which
 * stores what parses and puts the record's value back into any field that does not, before
 * reloading the table. For a discovered computer nothing is written back, since its rows are
 * disabled.
 */
#include "shell/settings/ServerViewAddress.h"

#include <QColor>

#include "core/store/ServerInfo.h"
#include "shell/settings/ServerViewEncryption.h"

namespace pellam {

using platform::TableRow;
using platform::TableSection;

namespace {

constexpr int kMaximumPort = 65535;

// A host part without blanks or stray brackets.
bool isPlainHost(const QString& host) {
    for (QChar c : host) {
        if (c.isSpace() || c == QLatin1Char('[') || c == QLatin1Char(']'))
            return false;
    }
    // An empty host is refused, so "[]" and ":3389" give none.
    return !host.isEmpty();
}

}  // namespace

// Blank text gives empty parts, not none, so a cleared field is stored as an empty address.
// Examples: "pc:3390" gives "pc" and "3390"; "fe80::1" gives "[fe80::1]" with no port;
// "[fe80::1]:3390" gives "[fe80::1]" and "3390"; "[pc]" gives a bare "pc"; "[pc]x" gives none.
std::optional<ServerViewAddress::AddressParts> ServerViewAddress::splitAddress(
    const QString& text) {
    const QString t = text.trimmed();
    AddressParts parts;
    if (t.isEmpty())
        return parts;
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        const QString host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!isPlainHost(host) || (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))))
            return std::nullopt;
        // Brackets are put back only around a host holding a colon, so a bracketed name or IPv4
        // address is stored bare.
        parts.host = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
        // Whatever follows the colon, possibly empty, becomes the port text; portFromText checks
        // it later.
        parts.port = rest.mid(1);
        return parts;
    }
    const qsizetype colons = t.count(QLatin1Char(':'));
    if (colons >= 2) {  // an IPv6 literal without brackets carries no port
        if (!isPlainHost(t))
            return std::nullopt;
        parts.host = QStringLiteral("[%1]").arg(t);
        return parts;
    }
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    // With one colon, the text before it is the host and the text after it, even when empty, is
    // the port.
    parts.host = colon < 0 ? t : t.left(colon);
    if (!isPlainHost(parts.host))
        return std::nullopt;
    if (colon >= 0)
        parts.port = t.mid(colon + 1);
    return parts;
}

std::optional<int> ServerViewAddress::portFromText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    // Refusing more than five characters before parsing keeps the value at most 99999, so the sum
    // cannot overflow an int; "00080" still parses as 80.
    if (t.size() > 5)
        return std::nullopt;
    int value = 0;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Only ASCII digits get here, so a sign or an inner space makes the result none.
        value = value * 10 + (c.unicode() - '0');
    }
    // For example, "70000" passes the length check but is refused here.
    if (value > kMaximumPort)
        return std::nullopt;
    return value;
}

std::vector<TableSection> ServerViewAddress::sections() const {
    if (!m_si)
        return {};
    const bool discovered = m_si->isBonjour();
    const bool companion = m_si->serverType() == ServerTypeCompanion;
    TableSection address;
    TableRow host = makeTextField(discovered ? localized("Local") : localized("Address"),
                                  AddressField, m_address, localized("Hostname or IP"));
    host.inputHints |= Qt::ImhUrlCharactersOnly;
    TableRow port = makeTextField(discovered ? localized("Internet") : localized("Port"), PortField,
                                  m_port, {});
    port.inputHints |= Qt::ImhDigitsOnly;
    // A discovered computer shows its local and Internet addresses in these two rows, disabled and
    // grey.
    for (TableRow* row : {&host, &port}) {
        row->enabled = !discovered;
        row->textColor = discovered ? QColor(Qt::gray) : QColor(Qt::black);
    }
    // The checkmark goes on the local row when the record reports online, and on the Internet row
    // otherwise.
    if (companion) {
        (m_si->isOnline() ? host : port).accessory = TableRow::Accessory::Checkmark;
    }
    address.rows = {host, port};
    const QString website = ServerInfo::getFriendlyURL();
    if (companion)
        address.footer =
            localized("Your connection has been automatically configured using Pellam %1 Connect.")
                .arg(QStringLiteral("RDP"));
    else if (discovered)
        address.footer = website.isEmpty()
                             ? localized("Your computer is accessible only from your local network.")
                             : localized("Your computer is accessible only from your local "
                                         "network.  To configure Internet-based access, please "
                                         "visit %1")
                                   .arg(website);
    else if (!website.isEmpty())
        address.footer = localized("For automatic setup, please visit %1").arg(website);
    // The SSH section exists only when the record can use SSH; rowTapped relies on it being
    // section 1.
    if (!m_si->canHaveSSHEncryption())
        return {address};
    TableSection ssh;
    ssh.rows.push_back(makeDetailRow(localized("SSH Proxy"), m_sshProxyLabel,
                                     TableRow::Accessory::DisclosureIndicator));
    return {address, ssh};
}

bool ServerViewAddress::canConnect() const {
    return !m_address.trimmed().isEmpty();
}

void ServerViewAddress::focusMissingField() {
    if (m_address.trimmed().isEmpty())
        focusField(AddressField);
}

void ServerViewAddress::updateViewFromServer() {
    if (m_si) {
        if (m_si->isBonjour()) {
            // For a discovered computer both fields are display text: the local address joined
            // with its port, and for a companion the external address with its port.
            m_address = ServerInfo::addressWithPort(m_si->address(), m_si->port());
            m_port = m_si->serverType() == ServerTypeCompanion
                         ? ServerInfo::addressWithPort(m_si->sanitizedExternalAddress(),
                                                       m_si->externalPort())
                         : localized("Not configured");
        } else {
            m_address = m_si->address();
            m_port = QString::number(m_si->port());
        }
        m_sshProxyLabel = m_si->sshEnabled() ? m_si->sshHost() : QString();
    }
    ServerViewGenericDetailController::updateViewFromServer();
}

bool ServerViewAddress::updateServerFromView() {
    if (!m_si)
        return true;
    bool accepted = true;
    if (!m_si->isBonjour()) {
        // The address is parsed first, so a port typed after the host replaces the port field's
        // text before that field is checked.
        if (std::optional<AddressParts> parts = splitAddress(m_address)) {
            m_address = parts->host;
            m_si->setAddress(parts->host);
            if (!parts->port.isEmpty())
                m_port = parts->port;
        } else {
            showAlert(localized("Invalid Address"),
                      localized("\"%1\" is not an address. Type a host name or an IP address, "
                                "optionally followed by a colon and a port; put an IPv6 address "
                                "in brackets when a port follows it.")
                          .arg(m_address.trimmed()));
            // On failure the field goes back to the record's address, so no unparsed text is left
            // showing.
            m_address = m_si->address();
            accepted = false;
        }
        if (std::optional<int> port = portFromText(m_port)) {
            m_port = m_si->setAndGetPortWithString(QString::number(*port));
        } else {
            showAlert(localized("Invalid Port"),
                      localized("The port must be a number from 1 to 65535."));
            m_port = QString::number(m_si->port());
            accepted = false;
        }
    }
    // The base update sits left of &&, so it runs even when a field was refused.
    return ServerViewGenericDetailController::updateServerFromView() && accepted;
}

void ServerViewAddress::textChanged(int tag, const QString& text) {
    if (tag == AddressField)
        m_address = text;
    else if (tag == PortField)
        m_port = text;
}

void ServerViewAddress::editingEnded(int tag) {
    if (tag != AddressField && tag != PortField)
        return;
    // Trimming first keeps the stored and shown text alike; reloadData then shows a moved port or
    // added brackets.
    m_address = m_address.trimmed();
    m_port = m_port.trimmed();
    updateServerFromView();
    reloadData();
}

void ServerViewAddress::rowTapped(platform::IndexPath path) {
    // Section 1 is the SSH row, present only when sections() added it.
    if (!m_si || path.section != 1)
        return;
    auto ssh = std::make_shared<ServerViewEncryption>(m_services);
    ssh->setServer(m_si);
    pushServerView(ssh);
}

}  // namespace pellam
