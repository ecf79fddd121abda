// The HTTPS fetch of the service configuration on any answer a server sends: the input is the raw
// HTTP answer (status line, headers, body, in plain or chunked coding, cut short or too long) that
// a TLS server on 127.0.0.1 writes back to one GET, in TLS records of a size the first byte picks,
// before it closes the connection. The request is the configuration fetch's: its URL form, the
// 16 KiB answer bound and a certificate verified against a CA of the target's own.
//
// Beyond not crashing: the fetch ends exactly once and is idle then, no body passes the bound, and
// a fetch without error has a status.
//
// libcurl loads the system's CA bundle (some 140 certificates) for every request, which took 0.6 s
// an input here: the target's own definitions of OpenSSL's two store loaders below leave it out, so
// that the fetch trusts the target's CA alone.
//
// Inputs go up to twice the bound plus room for headers, so that the fuzzer reaches it.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <glib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DefaultMaxLen.h"
#include "rendezvous/config/HttpsGet.h"
#include "rendezvous/config/PellamServiceConfigurationFetcher.h"

namespace {

using pellam::rendezvous::HttpsError;
using pellam::rendezvous::HttpsGet;
using pellam::rendezvous::PellamServiceConfigurationFetcher;

constexpr std::size_t kBound = PellamServiceConfigurationFetcher::kMaxAnswerBytes;

void check(bool condition) {
    if (!condition)
        std::abort();
}

EVP_PKEY* newKey() {
    return EVP_EC_gen("P-256");
}

X509* newCertificate(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey,
                     bool authority) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), authority ? 1 : 2);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(issuer ? issuer : cert));
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    const char* extensions[][2] = {
        {"basicConstraints", authority ? "critical,CA:TRUE" : "CA:FALSE"},
        {"keyUsage", authority ? "critical,keyCertSign" : "digitalSignature"},
        {"subjectAltName", authority ? "DNS:fuzz-ca.test" : "IP:127.0.0.1"},
    };
    for (const auto& [extension, value] : extensions) {
        X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &ctx, extension, value);
        X509_add_ext(cert, e, -1);
        X509_EXTENSION_free(e);
    }
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

// A TLS server on 127.0.0.1 that answers each connection with the current answer and closes it.
class AnswerServer {
public:
    AnswerServer() {
        EVP_PKEY* caKey = newKey();
        X509* ca = newCertificate(caKey, "Fuzz CA", nullptr, nullptr, true);
        EVP_PKEY* key = newKey();
        X509* cert = newCertificate(key, "127.0.0.1", ca, caKey, false);
        char path[] = "/tmp/fuzz_httpsget_ca_XXXXXX";
        const int fd = mkstemp(path);
        FILE* file = fdopen(fd, "w");
        PEM_write_X509(file, ca);
        fclose(file);
        m_caFile = path;
        m_tls = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_tls, cert);
        SSL_CTX_use_PrivateKey(m_tls, key);
        X509_free(cert);
        EVP_PKEY_free(key);
        X509_free(ca);
        EVP_PKEY_free(caKey);

        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 4);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // At exit, before OpenSSL's own clean-up (registered while this was built) pulls the TLS
    // context from under a connection still being served.
    ~AnswerServer() {
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
        SSL_CTX_free(m_tls);
        ::unlink(m_caFile.c_str());
    }

    const std::string& caFile() const { return m_caFile; }
    int port() const { return m_port; }
    void setAnswer(std::string answer, std::size_t recordSize) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
        m_recordSize = recordSize;
    }

private:
    void serve() {
        for (;;) {
            const int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0 && (errno == EINTR || errno == ECONNABORTED))
                continue;
            if (fd < 0)
                return;           // shut down
            timeval bound{5, 0};  // a client that never speaks does not stall the next input
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            SSL* tls = SSL_new(m_tls);
            SSL_set_fd(tls, fd);
            if (SSL_accept(tls) == 1 && readRequest(tls)) {
                std::string answer;
                std::size_t recordSize;
                {
                    std::lock_guard lock(m_mutex);
                    answer = m_answer;
                    recordSize = m_recordSize;
                }
                for (std::size_t at = 0; at < answer.size(); at += recordSize) {
                    const auto n = static_cast<int>(std::min(recordSize, answer.size() - at));
                    if (SSL_write(tls, answer.data() + at, n) <= 0)
                        break;
                }
                SSL_shutdown(tls);
            }
            SSL_free(tls);
            close(fd);
        }
    }

    // The request's head, up to its blank line.
    static bool readRequest(SSL* tls) {
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
            const int n = SSL_read(tls, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    std::string m_caFile;
    SSL_CTX* m_tls = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_answer;
    std::size_t m_recordSize = 1;
    std::thread m_thread;
};

AnswerServer& answerServer() {
    static AnswerServer server;
    return server;
}

}  // namespace

// libcurl allocates and frees large buffers for every request: with ASan's default quarantine each
// request took fresh pages and filled them, a third of the target's time. The target's own objects
// are small, so a small quarantine still catches a use after free among them.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=4:max_malloc_fill_size=0";
}

extern "C" int X509_STORE_load_file(X509_STORE* store, const char* file) {
    using Load = int (*)(X509_STORE*, const char*);
    static const auto openssl = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "X509_STORE_load_file"));
    return answerServer().caFile() == file ? openssl(store, file) : 1;
}
extern "C" int X509_STORE_load_path(X509_STORE*, const char*) {
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The server writes to connections the fetch may have closed already (an answer past the
    // bound, say): a failed write, not a signal that ends the target.
    std::signal(SIGPIPE, SIG_IGN);
    pellam::fuzz::setDefaultMaxLen(argc, argv, 2 * kBound + 1024);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    AnswerServer& server = answerServer();
    static GMainContext* context = g_main_context_new();
    server.setAnswer(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                     data[0] == 0 ? size : data[0]);

    HttpsGet get(context);
    HttpsGet::Request request;
    request.url = "https://127.0.0.1:" + std::to_string(server.port()) +
                  PellamServiceConfigurationFetcher::RequestPath("alice@xmpp.test", "rdp", "1.0");
    request.caFile = server.caFile();
    request.maxAnswerBytes = kBound;
    int done = 0;
    get.start(request, [&](HttpsGet::Result result) {
        ++done;
        check(result.body.size() <= kBound);
        check(result.error != HttpsError::None || result.status != 0);
    });
    while (done == 0) g_main_context_iteration(context, TRUE);
    check(done == 1 && !get.isRunning());
    // Whatever the loop still holds of this fetch must not call back.
    while (g_main_context_iteration(context, FALSE)) {
    }
    check(done == 1);
    return 0;
}
