// The Remote Framebuffer reader on arbitrary server bytes. The first byte picks the frame
// buffer's pixel format and size; the rest is the stream after the handshake, handed to the
// reader in pieces whose sizes come from the input too, so units split across calls are covered.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/bytes/FrameBuffer.h"
#include "vnc/FrameBufferUpdater.h"
#include "vnc/VncHost.h"

namespace {

using namespace pellam;

class FuzzHost : public VncHost {
public:
    std::unique_ptr<FrameBuffer> fb;
    DataConsumer* top = nullptr;

    bool connected() const override { return true; }
    void setWasExpectingDisconnection(bool) override {}
    DataConsumer* consumer() override { return top; }
    void showStreamError(const std::string&) override {}
    FrameBuffer* frameBuffer() override { return fb.get(); }
    void updateScreenViewsWithRect(const _rfbRectangle&) override {}
    void setCursorLocation(int, int) override {}
    void finishedReceivingUpdate() override {}
    void gotFirstUpdate() override {}
    void copyText(const std::string&) override {}
    void setCursorWillType(bool) override {}
    void setSupportsMediaKeys() override {}
};

_rfbPixelFormat formatFor(uint8_t choice) {
    _rfbPixelFormat f;
    switch (choice & 3) {
        case 0:
            f = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
            break;
        case 1:
            f = {16, 15, 0, 1, 31, 31, 31, 10, 5, 0};
            break;
        case 2:
            f = {8, 8, 0, 0, 0, 0, 0, 0, 0, 0};
            break;
        default:
            f = {8, 6, 0, 1, 3, 3, 3, 4, 2, 0};
            break;
    }
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    FuzzHost host;
    _rfbServerInitMsg sim;
    sim.framebufferWidth = static_cast<uint16_t>(1 + (data[0] >> 2 & 7) * 9);  // 1 to 64
    sim.framebufferHeight = static_cast<uint16_t>(1 + (data[0] >> 5) * 9);     // 1 to 64
    sim.format = formatFor(data[0]);
    host.fb = std::make_unique<FrameBuffer>("fuzz", sim);
    FrameBufferUpdater updater(&host);
    host.top = &updater;
    const std::size_t piece = 1 + data[1] % 64;
    for (std::size_t off = 2; off < size; off += piece) {
        const std::size_t n = std::min(piece, size - off);
        updater.receiveData({data + off, n});
    }
    return 0;
}
