#include "rendezvous/config/HttpsGet.h"

#include <utility>

#include <curl/curl.h>
#include <glib-unix.h>
#include <glib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/libraries/CurlFunctions.h"

namespace pellam::rendezvous {

namespace {

void dropSource(GSource*& source) {
    if (!source)
        return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

// Adds the extra authorities to the store libcurl filled from the system bundle.
CURLcode addCaFile(CURL* /*easy*/, void* sslContext, void* path) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (X509_STORE_load_file(store, static_cast<const std::string*>(path)->c_str()) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// Why libcurl refused the server's certificate: the chain's verification result or, when the chain
// verified, the name (which libcurl checks itself, after OpenSSL's verification).
std::string certificateProblemOf(const platform::CurlFunctions& curl, CURL* easy) {
    long verify = X509_V_OK;
    curl.easyGetinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    return X509_verify_cert_error_string(verify == X509_V_OK ? X509_V_ERR_HOSTNAME_MISMATCH
                                                             : verify);
}

HttpsError errorOf(CURLcode code, bool tooLarge) {
    switch (code) {
        case CURLE_OK:
            return HttpsError::None;
        case CURLE_WRITE_ERROR:
            return tooLarge ? HttpsError::TooLarge : HttpsError::Socket;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpsError::TooLarge;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpsError::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return HttpsError::ConnectFailed;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
            return HttpsError::Tls;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return HttpsError::Disconnected;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_BAD_CONTENT_ENCODING:
            return HttpsError::Protocol;
        default:
            return HttpsError::Socket;
    }
}

}  // namespace

// The callbacks of libcurl and GLib, with the exact signatures those libraries call them with.
struct HttpsGetCallbacks {
    static int onSocket(CURL* /*easy*/, curl_socket_t fd, int what, void* data,
                        void* /*socketData*/) {
        auto* self = static_cast<HttpsGet*>(data);
        if (auto found = self->m_sockets.find(fd); found != self->m_sockets.end()) {
            dropSource(found->second);
            self->m_sockets.erase(found);
        }
        if (what == CURL_POLL_REMOVE)
            return 0;
        int condition = 0;
        if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
            condition |= G_IO_IN;
        if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
            condition |= G_IO_OUT;
        GSource* source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(condition));
        g_source_set_callback(source, G_SOURCE_FUNC(onSocketReady), self, nullptr);
        g_source_attach(source, self->m_context);
        self->m_sockets[fd] = source;
        return 0;
    }

    static int onTimer(CURLM* /*multi*/, long timeoutMs, void* data) {
        armTimer(static_cast<HttpsGet*>(data), timeoutMs);
        return 0;
    }

    static void armTimer(HttpsGet* self, long timeoutMs) {
        dropSource(self->m_timer);
        if (timeoutMs < 0)
            return;
        self->m_timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
        g_source_set_callback(self->m_timer, onTimeout, self, nullptr);
        g_source_attach(self->m_timer, self->m_context);
    }

    static gboolean onSocketReady(gint fd, GIOCondition condition, gpointer data) {
        int flags = 0;
        if (condition & G_IO_IN)
            flags |= CURL_CSELECT_IN;
        if (condition & G_IO_OUT)
            flags |= CURL_CSELECT_OUT;
        if (condition & (G_IO_ERR | G_IO_HUP))
            flags |= CURL_CSELECT_ERR;
        static_cast<HttpsGet*>(data)->act(fd, flags);
        return G_SOURCE_CONTINUE;  // ignored when the source was dropped meanwhile
    }

    static gboolean onTimeout(gpointer data) {
        auto* self = static_cast<HttpsGet*>(data);
        // The source ends with this dispatch. Forget it first: acting may arm a new timer or
        // destroy this object.
        GSource* timer = std::exchange(self->m_timer, nullptr);
        if (self->m_failure != HttpsError::None) {
            HttpsGet::Result result;
            result.error = self->m_failure;
            self->complete(std::move(result));
        } else {
            self->act(CURL_SOCKET_TIMEOUT, 0);
        }
        g_source_unref(timer);
        return G_SOURCE_REMOVE;
    }

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<HttpsGet*>(user);
        const std::size_t n = size * count;
        if (self->m_body.size() + n > self->m_maxAnswerBytes) {
            self->m_tooLarge = true;
            return 0;  // ends the transfer with a write error
        }
        self->m_body.append(data, n);
        return n;
    }
};

HttpsGet::HttpsGet(GMainContext* context) : m_context(context) {}

HttpsGet::~HttpsGet() {
    cancel();
}

void HttpsGet::start(const Request& request, Done done) {
    cancel();
    m_done = std::move(done);
    m_body.clear();
    m_tooLarge = false;
    m_maxAnswerBytes = request.maxAnswerBytes;
    m_caFile = request.caFile;
    m_curl = platform::curlFunctions();
    if (!m_curl) {
        failLater(HttpsError::NoLibrary);  // the loader said why on standard error
        return;
    }
    m_multi = m_curl->multiInit();
    m_easy = m_curl->easyInit();
    if (!m_multi || !m_easy) {
        failLater(HttpsError::Socket);
        return;
    }
    CURL* e = m_easy;
    m_curl->easySetopt(e, CURLOPT_URL, request.url.c_str());
    m_curl->easySetopt(e, CURLOPT_PROTOCOLS_STR, "https");
    m_curl->easySetopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    m_curl->easySetopt(e, CURLOPT_PROXY, "");  // direct, whatever the environment says
    m_curl->easySetopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    m_curl->easySetopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    m_curl->easySetopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Each request has its own multi handle; a cached store would only hold the extra authorities
    // added to it longer than needed.
    m_curl->easySetopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (!m_caFile.empty()) {
        m_curl->easySetopt(e, CURLOPT_SSL_CTX_FUNCTION, addCaFile);
        m_curl->easySetopt(e, CURLOPT_SSL_CTX_DATA, &m_caFile);
    }
    m_curl->easySetopt(e, CURLOPT_NOSIGNAL, 1L);
    // Cancelling while a name still resolves must not wait for the resolver thread.
    m_curl->easySetopt(e, CURLOPT_QUICK_EXIT, 1L);
    m_curl->easySetopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(request.connectTimeout.count()));
    m_curl->easySetopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    m_curl->easySetopt(e, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(request.maxAnswerBytes));
    m_curl->easySetopt(e, CURLOPT_WRITEFUNCTION, HttpsGetCallbacks::onData);
    m_curl->easySetopt(e, CURLOPT_WRITEDATA, this);
    m_curl->multiSetopt(m_multi, CURLMOPT_SOCKETFUNCTION, HttpsGetCallbacks::onSocket);
    m_curl->multiSetopt(m_multi, CURLMOPT_SOCKETDATA, this);
    m_curl->multiSetopt(m_multi, CURLMOPT_TIMERFUNCTION, HttpsGetCallbacks::onTimer);
    m_curl->multiSetopt(m_multi, CURLMOPT_TIMERDATA, this);
    // Adding the handle arms the timer; the transfer starts when it fires on the context.
    if (m_curl->multiAddHandle(m_multi, m_easy) != CURLM_OK)
        failLater(HttpsError::Socket);
}

void HttpsGet::cancel() {
    m_done = nullptr;
    m_failure = HttpsError::None;
    if (m_multi && m_easy)
        m_curl->multiRemoveHandle(m_multi, m_easy);
    if (m_easy)
        m_curl->easyCleanup(m_easy);
    if (m_multi)
        m_curl->multiCleanup(m_multi);
    m_easy = nullptr;
    m_multi = nullptr;
    for (auto& [fd, source] : m_sockets) dropSource(source);
    m_sockets.clear();
    dropSource(m_timer);
    m_body.clear();
}

void HttpsGet::failLater(HttpsError error) {
    m_failure = error;
    HttpsGetCallbacks::armTimer(this, 0);
}

void HttpsGet::act(int fd, int flags) {
    int running = 0;
    m_curl->multiSocketAction(m_multi, fd, flags, &running);
    int left = 0;
    while (CURLMsg* message = m_curl->multiInfoRead(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        Result result;
        result.error = errorOf(message->data.result, m_tooLarge);
        if (message->data.result == CURLE_PEER_FAILED_VERIFICATION)
            result.certificateProblem = certificateProblemOf(*m_curl, m_easy);
        m_curl->easyGetinfo(m_easy, CURLINFO_RESPONSE_CODE, &result.status);
        // libcurl completes an answer whose status line it cannot read ("HTTP/200 OK") without an
        // error and without a status: that is no HTTP answer.
        if (result.error == HttpsError::None && result.status == 0)
            result.error = HttpsError::Protocol;
        result.body = std::move(m_body);
        complete(std::move(result));
        return;
    }
}

void HttpsGet::complete(Result result) {
    Done done = std::move(m_done);
    cancel();
    done(std::move(result));  // last: done may destroy this object
}

}  // namespace pellam::rendezvous
