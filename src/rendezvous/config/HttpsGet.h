// One HTTPS GET on libcurl's multi interface, driven by the sockets and timers of a GLib main
// context, so the thread that runs the context never blocks on it (names resolve on libcurl's
// resolver thread). Only https: URLs; the certificate chain is verified against the system store
// plus an optional CA file, and the name against the URL's host; TLS 1.2 or newer; no redirects, no
// proxy. The answer is bounded in size and the whole request in time.
//
// All calls and the completion run on the thread of the context. cancel() takes effect at once and
// reports nothing; so does destruction.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;
typedef void CURL;
typedef void CURLM;

namespace pellam::platform {
struct CurlFunctions;
}  // namespace pellam::platform

namespace pellam::rendezvous {

// Why a request failed. The numbers are the subcodes a failed configuration fetch reports.
enum class HttpsError {
    None = 0,           // the transfer completed with a status; the status tells how it went
    Protocol = 1,       // not a well-formed HTTP answer, or not an https: URL
    Disconnected = 2,   // the connection ended early, also part-way through the body
    TooLarge = 3,       // the answer passed its size bound
    ConnectFailed = 4,  // the host did not resolve or refused the connection
    Socket = 5,         // any other transfer failure
    Cancelled = 6,      // stopped by its owner (never reported by HttpsGet itself)
    TimedOut = 7,
    Tls = 8,        // handshake failed, or the certificate or its name was refused
    NoLibrary = 9,  // libcurl, loaded on first use, is not installed
};

class HttpsGet {
public:
    struct Request {
        std::string url;
        std::string caFile;  // extra trusted authorities (PEM); empty: the system store only
        std::chrono::milliseconds connectTimeout{10000};
        std::chrono::milliseconds timeout{20000};
        std::size_t maxAnswerBytes = 16 * 1024;
    };
    struct Result {
        HttpsError error = HttpsError::None;
        long status = 0;  // 0 when no status line arrived
        std::string body;
        // Why the server's certificate was refused, in OpenSSL's words; empty when it was not.
        std::string certificateProblem;
    };
    using Done = std::function<void(Result)>;

    explicit HttpsGet(GMainContext* context);
    ~HttpsGet();
    HttpsGet(const HttpsGet&) = delete;
    HttpsGet& operator=(const HttpsGet&) = delete;

    // Starts the request, cancelling one still running; done is called once, later, from the
    // context (never from inside start()). done may destroy this object.
    void start(const Request& request, Done done);
    void cancel();
    bool isRunning() const { return static_cast<bool>(m_done); }

private:
    friend struct HttpsGetCallbacks;

    void act(int fd, int flags);
    void failLater(HttpsError error);
    void complete(Result result);

    GMainContext* m_context;
    // Set by start(); null when libcurl is missing.
    const platform::CurlFunctions* m_curl = nullptr;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    std::map<int, GSource*> m_sockets;
    GSource* m_timer = nullptr;
    Done m_done;
    std::string m_caFile;
    std::string m_body;
    std::size_t m_maxAnswerBytes = 0;
    bool m_tooLarge = false;
    HttpsError m_failure = HttpsError::None;  // a failure found before the transfer could start
};

}  // namespace pellam::rendezvous
