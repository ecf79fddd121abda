// A scripted server inside the test: it accepts one TCP connection on 127.0.0.1 and runs a script
// on its own thread with blocking reads (bounded by a hang guard), plain at first and TLS once the
// script starts it, with a certificate from a test CA made by tests/peers/testca.sh. serveXmppLogin
// plays a server's side of a sign-in (STARTTLS, SASL PLAIN, bind with the answer the script
// gives) so that scripts can go on from the open stream; serveFalseScramSignature one whose SCRAM
// server signature is false.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rendezvous/runtime/Base64.h"
#include "support/TestSupport.h"

namespace pellam::test {

class TlsTestServer {
public:
    class Connection {
    public:
        Connection(int fd, SSL_CTX* context) : m_fd(fd), m_context(context) {}
        ~Connection() {
            if (m_tls)
                SSL_free(m_tls);
            ::close(m_fd);
        }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        bool startTls() {
            m_tls = SSL_new(m_context);
            SSL_set_fd(m_tls, m_fd);
            return SSL_accept(m_tls) == 1;
        }
        bool write(const std::string& text) {
            std::size_t done = 0;
            while (done < text.size()) {
                const int n = m_tls ? SSL_write(m_tls, text.data() + done,
                                                static_cast<int>(text.size() - done))
                                    : static_cast<int>(::send(m_fd, text.data() + done,
                                                              text.size() - done, MSG_NOSIGNAL));
                if (n <= 0)
                    return false;
                done += static_cast<std::size_t>(n);
            }
            return true;
        }
        // Everything up to and including marker; nothing when the connection ends first.
        std::optional<std::string> readUntil(const std::string& marker) {
            for (;;) {
                if (const auto at = m_pending.find(marker); at != std::string::npos) {
                    std::string result = m_pending.substr(0, at + marker.size());
                    m_pending.erase(0, at + marker.size());
                    return result;
                }
                char buffer[16384];
                const int n = m_tls ? SSL_read(m_tls, buffer, sizeof buffer)
                                    : static_cast<int>(::recv(m_fd, buffer, sizeof buffer, 0));
                if (n <= 0)
                    return std::nullopt;
                m_pending.append(buffer, static_cast<std::size_t>(n));
            }
        }
        // Reads a stream header and answers with one carrying features.
        bool openStream(const std::string& features) {
            return readUntil("<stream:stream") && readUntil(">") &&
                   write(
                       "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                       "xmlns:stream='http://etherx.jabber.org/streams' from='xmpp.test' id='s1' "
                       "version='1.0'>"
                       "<stream:features>" +
                       features + "</stream:features>");
        }
        // Waits until the client's side has taken every byte written so far (none is left
        // unacknowledged); false after the hang guard.
        bool waitUntilTaken() {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            int unacknowledged = 0;
            while (::ioctl(m_fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0) {
                if (std::chrono::steady_clock::now() > giveUp)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return unacknowledged == 0;
        }
        // Reads until the client closes the connection; true when it did.
        bool waitForEnd() {
            char buffer[4096];
            for (;;) {
                const int n = m_tls ? SSL_read(m_tls, buffer, sizeof buffer)
                                    : static_cast<int>(::recv(m_fd, buffer, sizeof buffer, 0));
                if (n <= 0)
                    return true;
            }
        }
        int fd() const { return m_fd; }

    private:
        int m_fd;
        SSL_CTX* m_context;
        SSL* m_tls = nullptr;
        std::string m_pending;
    };

    // name: the name the server's certificate carries.
    explicit TlsTestServer(const std::string& name = "xmpp.test") {
        EXPECT_EQ(runCommand({"sh", sourcePath("tests/peers/testca.sh"), m_dir.path(), name}), 0)
            << "no test CA in " << m_dir.path();
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(m_context, m_dir.file("server.crt").c_str());
        SSL_CTX_use_PrivateKey_file(m_context, m_dir.file("server.key").c_str(), SSL_FILETYPE_PEM);
        m_listener = test::listenOnLoopback(1, &m_port);
    }
    ~TlsTestServer() {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
        SSL_CTX_free(m_context);
    }
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const { return m_port; }
    std::string caFile() const { return m_dir.file("ca.pem"); }

    // Runs script on the server's thread for the one connection it accepts.
    void run(std::function<void(Connection&)> script) {
        m_thread = std::thread([this, script = std::move(script)] {
            pollfd listener{m_listener, POLLIN, 0};
            if (::poll(&listener, 1, 30'000) != 1)
                return;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            timeval guard{30, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
            Connection connection(fd, m_context);
            script(connection);
        });
    }
    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }

    // The server's side of STARTTLS, up to the TLS handshake's end.
    static bool serveStartTls(Connection& c) {
        return c.openStream(
                   "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>") &&
               c.readUntil("/>") && c.write("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>") &&
               c.startTls();
    }

    // A bind result for jid; attributes (" from='...'") go on the iq, and "{id}" stands for the
    // request's id.
    static std::string boundTo(const std::string& jid, const std::string& attributes = {}) {
        return "<iq type='result' id='{id}'" + attributes +
               "><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" + jid + "</jid></bind></iq>";
    }

    // The server's side of a sign-in up to the open stream; the bind request is answered with
    // bindAnswer ("{id}" replaced by its id), by default as alice@xmpp.test/rdp_test.
    static bool serveXmppLogin(Connection& c,
                               std::string bindAnswer = boundTo("alice@xmpp.test/rdp_test")) {
        if (!serveStartTls(c))
            return false;
        if (!c.openStream("<mechanisms "
                          "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></"
                          "mechanisms>") ||
            !c.readUntil("</auth>") ||
            !c.write("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"))
            return false;
        if (!c.openStream("<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"))
            return false;
        const auto bind = c.readUntil("</iq>");
        if (!bind)
            return false;
        const auto idStart = bind->find("id='") + 4;
        const std::string id = bind->substr(idStart, bind->find('\'', idStart) - idStart);
        for (std::size_t at; (at = bindAnswer.find("{id}")) != std::string::npos;)
            bindAnswer.replace(at, 4, id);
        return c.write(bindAnswer);
    }

    // The server's side of a sign-in whose SCRAM-SHA-1 exchange goes well up to the server's final
    // message, whose signature is false (a server that does not know the password).
    static bool serveFalseScramSignature(Connection& c) {
        const std::string sasl = "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'";
        if (!serveStartTls(c) || !c.openStream("<mechanisms " + sasl +
                                               "><mechanism>SCRAM-SHA-1</mechanism></mechanisms>"))
            return false;
        const auto auth = c.readUntil("</auth>");
        if (!auth)
            return false;
        const std::size_t content = auth->find('>', auth->find("<auth")) + 1;
        const auto clientFirst =
            rendezvous::base64Decode(auth->substr(content, auth->size() - content - 7));
        if (!clientFirst || clientFirst->find(",r=") == std::string::npos)
            return false;
        const std::string nonce = clientFirst->substr(clientFirst->find(",r=") + 3) + "server";
        const std::string serverFirst =
            "r=" + nonce + ",s=" + rendezvous::base64Encode("test salt") + ",i=4096";
        if (!c.write("<challenge " + sasl + ">" + rendezvous::base64Encode(serverFirst) +
                     "</challenge>") ||
            !c.readUntil("</response>"))
            return false;
        const std::string falseSignature = rendezvous::base64Encode(std::string(20, '\0'));
        return c.write("<success " + sasl + ">" + rendezvous::base64Encode("v=" + falseSignature) +
                       "</success>");
    }

private:
    TempDir m_dir;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace pellam::test
