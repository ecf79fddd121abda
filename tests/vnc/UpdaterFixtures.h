// Fixtures for the reader's tests: server messages built byte by byte, and a reader session over
// a small frame buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "RfbTestClient.h"
#include "VncTestHost.h"
#include "vnc/FrameBufferUpdater.h"

namespace pellam::test {

// Server messages, big-endian as on the wire.
struct Wire {
    std::vector<uint8_t> b;
    Wire& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Wire& u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
    Wire& u32(uint32_t v) {
        return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v));
    }
    Wire& bytes(const std::vector<uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Wire& update(uint16_t rects) { return u8(0).u8(0).u16(rects); }
    Wire& rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, int32_t encoding) {
        return u16(x).u16(y).u16(w).u16(h).u32(static_cast<uint32_t>(encoding));
    }
    // A 32-bit pixel as it arrives for format32(): blue, green, red, unused.
    Wire& px(uint32_t v) {
        return u8(static_cast<uint8_t>(v))
            .u8(static_cast<uint8_t>(v >> 8))
            .u8(static_cast<uint8_t>(v >> 16))
            .u8(0);
    }
    // The same pixel as ZRLE's 3-byte CPIXEL: the unused byte left out.
    Wire& cpx(uint32_t v) {
        return u8(static_cast<uint8_t>(v))
            .u8(static_cast<uint8_t>(v >> 8))
            .u8(static_cast<uint8_t>(v >> 16));
    }
    // The same pixel as Tight's 3-byte TPIXEL: red, green, blue.
    Wire& tpx(uint32_t v) {
        return u8(static_cast<uint8_t>(v >> 16))
            .u8(static_cast<uint8_t>(v >> 8))
            .u8(static_cast<uint8_t>(v));
    }
    Wire& fill(std::size_t n, uint8_t v) {
        b.insert(b.end(), n, v);
        return *this;
    }
};

// A reader over a frame buffer of its own, fed server messages.
struct Session {
    VncTestHost host;
    std::unique_ptr<FrameBufferUpdater> updater;

    explicit Session(_rfbPixelFormat format = format32(), uint16_t w = 160, uint16_t h = 140) {
        _rfbServerInitMsg sim;
        sim.framebufferWidth = w;
        sim.framebufferHeight = h;
        sim.format = format;
        host.fb = std::make_unique<FrameBuffer>("test", sim);
        updater = std::make_unique<FrameBufferUpdater>(&host);
        host.top = updater.get();
    }
    void feed(const Wire& w) { updater->receiveBytes(w.b.data(), static_cast<int>(w.b.size())); }
    void feedInPieces(const Wire& w, std::size_t piece) {
        for (std::size_t at = 0; at < w.b.size(); at += piece)
            updater->receiveBytes(w.b.data() + at,
                                  static_cast<int>(std::min(piece, w.b.size() - at)));
    }
    uint32_t pixel(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, host.fb->buffer().data() + (y * host.fb->width() + x) * 4, 4);
        return v;
    }
    uint16_t pixel16(int x, int y) const {
        uint16_t v;
        std::memcpy(&v, host.fb->buffer().data() + (y * host.fb->width() + x) * 2, 2);
        return v;
    }
    bool stopped() const { return updater->state() == DataConsumerStateStopped; }
    bool clean() const { return host.streamErrors.empty() && !stopped(); }
};

}  // namespace pellam::test
