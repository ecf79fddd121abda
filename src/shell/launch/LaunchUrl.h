// The program's launch URL, pellam://user:password@host:port?name=...: the record it describes.
// The URL comes from outside the program: query keys match whole and values are percent-decoded
// (the store's reader), and nothing here logs it, since it may carry passwords.
#pragma once

#include <memory>

#include <QString>
#include <QUrl>

namespace pellam {

class ServerInfo;

class LaunchUrl {
public:
    static constexpr const char* kScheme = "pellam";

    // A new, unsaved manual record filled from the URL: the host gives address and name, the port
    // (or the query's "port", when not empty) the port when greater than 0, the user and password
    // the credentials; then the query keys "domain", "bonjourID" (the soulname), "name" (when not
    // empty), "sshUsername", "sshPassword", "sshHost" and "sshEnabled" (when not empty).
    static std::shared_ptr<ServerInfo> serverFromUrl(const QUrl& url);

    // A text's truth as a launch URL gives it: after leading blanks, an optional sign and leading
    // zeros, a Y or T in either case or a digit 1 to 9 means YES.
    static bool boolValue(const QString& text);
};

}  // namespace pellam
