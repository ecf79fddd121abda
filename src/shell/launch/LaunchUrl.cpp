#include "shell/launch/LaunchUrl.h"

#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"

namespace pellam {

namespace {

constexpr int kHighestPort = 65535;

// The query's number: leading blanks, an optional sign and digits, as the defaults read texts.
int portValue(const QString& text) {
    const int64_t value = platform::Defaults::integerValue(text);
    return value > 0 && value <= kHighestPort ? static_cast<int>(value) : 0;
}

}  // namespace

bool LaunchUrl::boolValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    while (i < text.size() && text[i] == u'0') ++i;
    if (i == text.size())
        return false;
    const QChar c = text[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

std::shared_ptr<ServerInfo> LaunchUrl::serverFromUrl(const QUrl& url) {
    auto server = std::make_shared<ServerInfo>();
    const QString host = url.host(QUrl::FullyDecoded);
    server->setAddress(host);
    server->setName(host);
    int port = url.port(0) > 0 ? url.port(0) : 0;
    server->setUsername(url.userName(QUrl::FullyDecoded));
    server->setPassword(platform::Secret(url.password(QUrl::FullyDecoded).toStdString()));

    // The store's reader decodes, so it gets the query as the URL carries it.
    const QString query = url.query(QUrl::FullyEncoded);
    auto value = [&query](const char* key) {
        return ServerManager::getValueFromQuery(query, QString::fromLatin1(key));
    };
    server->setDomain(value("domain"));
    const QString queryPort = value("port");
    if (!queryPort.isEmpty())
        port = portValue(queryPort);
    if (port > 0)
        server->setPort(port);
    server->setSoulname(value("bonjourID"));
    const QString name = value("name");
    if (!name.isEmpty())
        server->setName(name);
    server->setSshUsername(value("sshUsername"));
    server->setSshPassword(platform::Secret(value("sshPassword").toStdString()));
    server->setSshHost(value("sshHost"));
    const QString sshEnabled = value("sshEnabled");
    if (!sshEnabled.isEmpty())
        server->setSshEnabled(boolValue(sshEnabled));
    return server;
}

}  // namespace pellam
