// A session stand-in for the Remote Framebuffer reader in tests: owns the frame buffer and records
// what the reader tells the session.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/FrameBuffer.h"
#include "vnc/VncHost.h"

namespace pellam::test {

// Implements each VncHost callback by storing what it receives, so a test can feed the reader and
// afterwards read back everything it reported; nothing in this class calls the reader itself.
class VncTestHost : public VncHost {
public:
    bool isConnected = true;
    bool expectingDisconnection = false;
    // Returned by consumer(); null until a test sets it, as the fixture's Session does with its
    // updater.
    DataConsumer* top = nullptr;
    // Owned here; frameBuffer() hands out the raw pointer, which is null until a test assigns one.
    std::unique_ptr<FrameBuffer> fb;
    std::vector<std::string> streamErrors;
    // Each vector keeps every call's argument in arrival order, so repeated or empty reports stay
    // visible.
    std::vector<_rfbRectangle> changed;
    std::vector<std::pair<int, int>> cursorLocations;
    std::vector<std::string> cutTexts;
    std::vector<bool> cursorWillType;
    // These three count calls only; they record no arguments.
    int updatesFinished = 0;
    int firstUpdates = 0;
    int mediaKeys = 0;

    bool connected() const override { return isConnected; }
    void setWasExpectingDisconnection(bool e) override { expectingDisconnection = e; }
    DataConsumer* consumer() override { return top; }
    void showStreamError(const std::string& text) override { streamErrors.push_back(text); }
    FrameBuffer* frameBuffer() override { return fb.get(); }
    void updateScreenViewsWithRect(const _rfbRectangle& r) override { changed.push_back(r); }
    void setCursorLocation(int x, int y) override { cursorLocations.emplace_back(x, y); }
    void finishedReceivingUpdate() override { ++updatesFinished; }
    void gotFirstUpdate() override { ++firstUpdates; }
    void copyText(const std::string& text) override { cutTexts.push_back(text); }
    void setCursorWillType(bool willType) override { cursorWillType.push_back(willType); }
    void setSupportsMediaKeys() override { ++mediaKeys; }
};

}  // namespace pellam::test
