/*
 * Reads a resolved service's text record into a ServiceAnnouncement. Every service gets the peer's
 * name and a Windows flag. Only a readable record whose "type" exactly matches a companion marker
 * also gets the suffix cut from its name and the companion's port, external address and SSH keys.
 * announcedBool and announcedInt are lenient text readers: they never fail, and they answer false
 * or 0 for text they cannot use.
 */
#include "core/discovery/ServiceAnnouncement.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/discovery/TxtRecord.h"

namespace pellam {

namespace {

// The companion's "type" values; the match is exact and case-sensitive.
constexpr std::string_view kCompanionMarkers[] = {"zezevoruzed", "PellamConnect"};
// What the companion appends to the computer's name, in the order they are looked for.
constexpr std::string_view kCompanionNameSuffixes[] = {" (pellamshare)", " (PellamConnect)"};
// The SSH ports that leave the announced SSH host as it is.
constexpr int kPlainSSHPort = 22;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    return text;
}

// The first listed suffix found anywhere in the name cuts the name at that point, so "Desk
// (pellamshare) x" gives "Desk".
std::string nameWithoutSuffix(std::string_view name) {
    for (std::string_view suffix : kCompanionNameSuffixes) {
        if (const std::size_t at = name.find(suffix); at != std::string_view::npos)
            return std::string(name.substr(0, at));
    }
    return std::string(name);
}

void readCompanionKeys(const TxtRecord& record, ServiceAnnouncement& out) {
    out.portkey = record.value("portkey").value_or("");
    out.externalPort = announcedInt(record.value("externalPort").value_or(""));
    out.externalAddress = record.value("externalAddress").value_or("");
    // The SSH keys count only when the computer says whether it offers SSH.
    const std::optional<std::string> encrypted = record.value("encrypted");
    // Without "encrypted", sshEnabled, sshUsername and sshHost keep their defaults even when the
    // other SSH keys are present.
    if (!encrypted)
        return;
    out.sshEnabled = announcedBool(*encrypted);
    if (std::optional<std::string> user = record.value("sshusername"))
        out.sshUsername = std::move(*user);
    if (std::optional<std::string> host = record.value("sshAddress"))
        out.sshHost = std::move(*host);
    if (std::optional<std::string> portText = record.value("sshPort")) {
        const int port = announcedInt(*portText);
        // Host "h" with sshPort "2222" gives "h:2222". A port of 22, or of 0, which unreadable
        // text also gives, leaves the host as announced.
        if (port != kPlainSSHPort && port != 0)
            out.sshHost += ":" + std::to_string(port);
    }
}

}  // namespace

ServiceAnnouncement readServiceAnnouncement(std::string_view peerName,
                                            std::span<const uint8_t> txt) {
    ServiceAnnouncement out;
    out.name = std::string(peerName);
    const TxtRecord record(txt);
    // Read before the readability check, so even an unreadable or non-companion record sets the
    // Windows flag.
    out.isWindows = record.mentionsWindows();
    if (!record.isReadable())
        return out;
    const std::optional<std::string> type = record.value("type");
    bool marked = false;
    // A missing "type" never matches, so the record counts as plain.
    for (std::string_view marker : kCompanionMarkers) marked = marked || (type && *type == marker);
    if (!marked)
        return out;
    out.isCompanion = true;
    out.name = nameWithoutSuffix(peerName);
    readCompanionKeys(record, out);
    return out;
}

// Blanks, one sign and leading zeros are skipped, and the next character decides. " 007" and "-1"
// give true; "0", "" and "no" give false.
bool announcedBool(std::string_view text) {
    text = skipBlanks(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    while (!text.empty() && text.front() == '0') text.remove_prefix(1);
    if (text.empty())
        return false;
    const char c = text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

int announcedInt(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Accumulated in 64 bits and clamped once a digit would carry it past the int range.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int>::max()} + 1;
    int64_t value = 0;
    for (; !text.empty() && text.front() >= '0' && text.front() <= '9'; text.remove_prefix(1))
        value = std::min<int64_t>(value * 10 + (text.front() - '0'), kLimit);
    if (negative)
        return static_cast<int>(-value);
    return static_cast<int>(std::min<int64_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace pellam
