// A scripted RDP server on a loopback socket, for session tests: one connection, driven by a
// script that runs on the peer's own thread. The script may answer the connection sequence with
// the oracle server's PDUs (handshake(), activate(), bitmap()) and then misbehave however the test
// needs, or misbehave from the first byte. Every wait is bounded and ends when the test stops the
// peer, so a script never outlives its test.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rdpc_scripted_server.h"
#include "support/TestSupport.h"

namespace pellam::test {

class ScriptedRdpPeer {
public:
    using Script = std::function<void(ScriptedRdpPeer&)>;
    static constexpr uint32_t kShareId = 0x103EA;

    // Listens on 127.0.0.1; the script starts at once and waits for the client in accept().
    explicit ScriptedRdpPeer(Script script) : m_script(std::move(script)) {
        m_listener = listenOnLoopback(1, &m_port);
        m_thread = std::thread([this] {
            m_script(*this);
            m_finished = true;
        });
    }
    ~ScriptedRdpPeer() {
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        ::close(m_listener);
    }
    ScriptedRdpPeer(const ScriptedRdpPeer&) = delete;
    ScriptedRdpPeer& operator=(const ScriptedRdpPeer&) = delete;

    int port() const { return m_port; }
    bool stopping() const { return m_stop; }
    // The script has run to its end.
    bool finished() const { return m_finished; }
    // Every byte the client sent, counted on the peer's thread.
    std::size_t bytesReceived() const { return m_received; }

    // ---- Script steps (peer thread). Each answers false once the client or the test is gone.

    bool accept() {
        if (!waitReadable(m_listener))
            return false;
        m_fd = ::accept(m_listener, nullptr, nullptr);
        return m_fd >= 0;
    }

    // One TPKT packet from the client.
    std::optional<Bytes> readPacket() {
        Bytes packet(4);
        if (!readExactly(packet.data(), 4))
            return std::nullopt;
        const std::size_t length = (std::size_t{packet[2]} << 8) | packet[3];
        if (length < 4)
            return std::nullopt;
        packet.resize(length);
        if (!readExactly(packet.data() + 4, length - 4))
            return std::nullopt;
        return packet;
    }

    bool write(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Closes the connection from the server's side.
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Runs until the test stops the peer, reading (and dropping) whatever the client sends; false
    // when the client closed the connection first.
    bool idle() {
        uint8_t sink[4096];
        while (waitReadable(m_fd)) {
            ssize_t n = ::read(m_fd, sink, sizeof sink);
            if (n <= 0)
                return false;
            m_received += static_cast<std::size_t>(n);
        }
        return m_stop.load();
    }

    // Pauses the script for the interval, or until the test stops the peer (false then).
    bool pause(std::chrono::milliseconds interval) {
        const auto end = std::chrono::steady_clock::now() + interval;
        while (!m_stop) {
            if (std::chrono::steady_clock::now() >= end)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Accepts the client and answers the connection sequence up to the Client Info, for a client
    // with the clipboard channel alone (sound off): the next step is the Demand Active.
    bool handshake() {
        if (!accept() || !expectPacket() || !write(server.connectionConfirm()) || !expectPacket())
            return false;
        if (!write(server.connectResponse({1004}, server.proprietaryCertificate())))
            return false;
        if (!expectPacket() || !expectPacket() || !write(server.attachUserConfirm()))
            return false;  // Erect Domain, Attach User
        for (uint16_t channel : {uint16_t(1007), server.io_channel, uint16_t(1004)})
            if (!expectPacket() || !write(server.channelJoinConfirm(channel)))
                return false;
        std::optional<Bytes> exchange = readPacket();
        std::optional<Bytes> info = readPacket();
        if (!exchange || !info)
            return false;
        server.acceptSecurityExchange(*exchange);
        Bytes body;
        uint16_t flags = 0;
        return server.openClientPdu(*info, &body, &flags);
    }

    // A Demand Active with the depth and desktop size, the client's Confirm Active and its
    // finalization (read), then the server's finalization: the client is active.
    bool activate(uint16_t bpp, uint16_t width = 0, uint16_t height = 0) {
        if (!write(server.sealServerPdu(demandActive(bpp, width, height))))
            return false;
        for (int i = 0; i < 5; ++i)  // Confirm Active, Synchronize, two Controls, Font List
            if (!expectPacket())
                return false;
        return sendAll(finalization());
    }

    // One uncompressed bitmap update: a w x h rectangle at (x, y) of one colour, given as the
    // server's pixel of bytesPerPixel bytes.
    bool bitmap(int x, int y, int w, int h, uint16_t bpp, uint32_t pixel) {
        return write(server.sealServerPdu(bitmapUpdate(x, y, w, h, bpp, pixel)));
    }

    bool sendAll(const std::vector<Bytes>& bodies) {
        for (const Bytes& body : bodies)
            if (!write(server.sealServerPdu(body)))
                return false;
        return true;
    }

    // ---- PDU bodies (share control PDUs, sealed by the caller).

    static Bytes demandActive(uint16_t bpp, uint16_t width = 0, uint16_t height = 0) {
        Bytes caps = ScriptedServer::bitmapCaps(bpp);
        caps[8] = static_cast<uint8_t>(width);  // desktopWidth and desktopHeight
        caps[9] = static_cast<uint8_t>(width >> 8);
        caps[10] = static_cast<uint8_t>(height);
        caps[11] = static_cast<uint8_t>(height >> 8);
        return ScriptedServer::demandActive(kShareId,
                                            {{1, ScriptedServer::generalCaps()}, {2, caps}});
    }

    static std::vector<Bytes> finalization() {
        return {ScriptedServer::dataPdu(kShareId, 0x1F, hexBytes("0100ea03")),
                ScriptedServer::dataPdu(kShareId, 0x14, hexBytes("0400 0000 00000000")),
                ScriptedServer::dataPdu(kShareId, 0x14, hexBytes("0200 ef03 ea030100")),
                ScriptedServer::dataPdu(kShareId, 0x28, hexBytes("0000 0000 0300 0400"))};
    }

    static Bytes deactivateAll() {
        Bytes b;
        putU16le(b, 12);
        putU16le(b, 0x0016);
        putU16le(b, 1002);
        putU32le(b, kShareId);
        putU16le(b, 0);  // lengthSourceDescriptor
        return b;
    }

    static Bytes bitmapUpdate(int x, int y, int w, int h, uint16_t bpp, uint32_t pixel) {
        const int bytesPerPixel = (bpp + 7) / 8;
        Bytes body;
        putU16le(body, 1);  // updateType: bitmap
        putU16le(body, 1);  // one rectangle
        putU16le(body, static_cast<uint16_t>(x));
        putU16le(body, static_cast<uint16_t>(y));
        putU16le(body, static_cast<uint16_t>(x + w - 1));
        putU16le(body, static_cast<uint16_t>(y + h - 1));
        putU16le(body, static_cast<uint16_t>(w));
        putU16le(body, static_cast<uint16_t>(h));
        putU16le(body, bpp);
        putU16le(body, 0);  // not compressed
        putU16le(body, static_cast<uint16_t>(w * h * bytesPerPixel));
        for (int i = 0; i < w * h; ++i)
            for (int b = 0; b < bytesPerPixel; ++b)
                body.push_back(static_cast<uint8_t>(pixel >> (8 * b)));
        return ScriptedServer::dataPdu(kShareId, 0x02, body);
    }

    ScriptedServer server;

private:
    bool waitReadable(int fd) {
        while (!m_stop && fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    bool readExactly(uint8_t* out, std::size_t length) {
        std::size_t got = 0;
        while (got < length) {
            if (!waitReadable(m_fd))
                return false;
            ssize_t n = ::read(m_fd, out + got, length - got);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
            m_received += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool expectPacket() { return readPacket().has_value(); }

    Script m_script;
    int m_listener = -1;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<std::size_t> m_received{0};
    std::thread m_thread;
};

}  // namespace pellam::test
