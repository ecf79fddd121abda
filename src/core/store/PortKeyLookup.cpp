#include "core/store/PortKeyLookup.h"

#include <memory>
#include <mutex>

#include <QUrl>

#include "platform/libraries/CurlFunctions.h"
#include "platform/storage/Defaults.h"

namespace pellam {

namespace {

std::mutex g_hostMutex;
QString g_serviceHost;
QString g_serviceAuthority;

bool isHostText(const QString& host) {
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '.' || u == '-' || u == ':' || u == '[' ||
                        u == ']';
        if (!ok)
            return false;
    }
    return true;
}

struct Answer {
    QByteArray body;
    bool tooLong = false;
};

size_t collectAnswer(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const size_t n = size * count;
    if (answer->body.size() + n > PortKeyLookup::kMaxAnswerBytes) {
        answer->tooLong = true;
        return 0;  // ends the transfer with an error
    }
    answer->body.append(data, static_cast<qsizetype>(n));
    return n;
}

struct CurlEasyDeleter {
    const platform::CurlFunctions* curl;
    void operator()(CURL* easy) const { curl->easyCleanup(easy); }
};

}  // namespace

void PortKeyLookup::setServiceHost(const QString& host) {
    std::lock_guard lock(g_hostMutex);
    g_serviceHost = host.trimmed();
}

QString PortKeyLookup::serviceHost() {
    std::lock_guard lock(g_hostMutex);
    return g_serviceHost;
}

void PortKeyLookup::setServiceAuthority(const QString& pemFile) {
    std::lock_guard lock(g_hostMutex);
    g_serviceAuthority = pemFile.trimmed();
}

QByteArray PortKeyLookup::requestUrl(const QString& host, const QString& name,
                                     const QString& portkey) {
    if (!isHostText(host))
        return {};
    return "https://" + host.toUtf8() + "/portkey2.php?name=" + QUrl::toPercentEncoding(name) +
           "&portkey=" + QUrl::toPercentEncoding(portkey);
}

std::optional<int> PortKeyLookup::portFromAnswer(const QByteArray& body) {
    if (body.isEmpty())
        return std::nullopt;
    const int64_t value = platform::Defaults::integerValue(QString::fromUtf8(body));
    if (value == 404 || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> PortKeyLookup::lookup(const QString& name, const QString& portkey) {
    QString host, authority;
    {
        std::lock_guard lock(g_hostMutex);
        host = g_serviceHost;
        authority = g_serviceAuthority;
    }
    if (host.isEmpty())
        return std::nullopt;
    return lookupOn(host, name, portkey, authority);
}

std::optional<int> PortKeyLookup::lookupOn(const QString& host, const QString& name,
                                           const QString& portkey, const QString& authority) {
    const QByteArray url = requestUrl(host, name, portkey);
    if (url.isEmpty())
        return std::nullopt;
    const platform::CurlFunctions* curl = platform::curlFunctions();
    if (!curl)
        return std::nullopt;  // libcurl is missing; the loader said why
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl->easyInit(), CurlEasyDeleter{curl});
    if (!easy)
        return std::nullopt;
    Answer answer;
    CURL* c = easy.get();
    curl->easySetopt(c, CURLOPT_URL, url.constData());
    curl->easySetopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl->easySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray authorityFile = authority.toLocal8Bit();
    if (!authorityFile.isEmpty())
        curl->easySetopt(c, CURLOPT_CAINFO, authorityFile.constData());
    curl->easySetopt(c, CURLOPT_NOSIGNAL, 1L);  // session threads: no SIGALRM for name look-ups
    curl->easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeout.count()));
    curl->easySetopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(kTimeout.count()));
    curl->easySetopt(c, CURLOPT_WRITEFUNCTION, collectAnswer);
    curl->easySetopt(c, CURLOPT_WRITEDATA, &answer);
    if (curl->easyPerform(c) != CURLE_OK || answer.tooLong)
        return std::nullopt;
    long status = 0;
    curl->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return std::nullopt;
    return portFromAnswer(answer.body);
}

}  // namespace pellam
