// One connection of our reader to a real server through the test handshake, with the check
// that libvncclient decodes the same recorded stream to the same picture.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RfbTestClient.h"
#include "VncTestHost.h"
#include "vnc/FrameBufferUpdater.h"

namespace pellam::test {

// Declaration order matters. Members are destroyed in reverse, so the stream and the updater,
// which use client's socket and host, go before host and client.
struct ReaderRun {
    RfbTestClient client;
    VncTestHost host;
    std::unique_ptr<FrameBufferUpdater> updater;
    std::unique_ptr<RecordingSocketStream> stream;

    // The FrameBuffer is built from serverInit after setPixelFormat has stored the requested
    // format there, so it carries the client format, not the server's.
    bool start(int port, const _rfbPixelFormat& format, const std::vector<int32_t>& encodings) {
        std::string error;
        if (!client.connect(port, std::nullopt, &error)) {
            // Only a connect failure is reported to gtest here; later failures just return false.
            ADD_FAILURE() << error;
            return false;
        }
        if (!client.setPixelFormat(format) || !client.setEncodings(encodings))
            return false;
        host.fb = std::make_unique<FrameBuffer>(client.desktopName(), client.serverInit());
        updater = std::make_unique<FrameBufferUpdater>(&host);
        host.top = updater.get();
        // The stream is created after the handshake, so its recording holds server messages only,
        // as the reference decoder expects.
        stream = std::make_unique<RecordingSocketStream>(client.fd());
        return client.requestFullUpdate(false);
    }
    bool waitForUpdates(int count) {
        // pumpUntil's default bound of 20 seconds applies.
        return pumpUntil(*updater, *stream, [&] { return host.updatesFinished >= count; });
    }
};

// Decodes the same recorded bytes with libvncclient and compares them byte by byte with our
// buffer. The failure names the first differing pixel: byte 10 at 4 bytes per pixel is pixel 2.
inline ::testing::AssertionResult agreesWithReference(const ReaderRun& run) {
    const FrameBuffer& fb = *run.host.fb;
    auto reference =
        decodeWithLibVncClient(run.stream->recording(), fb.width(), fb.height(), fb.sim().format);
    if (!reference)
        return ::testing::AssertionFailure() << "reference failed";
    const auto expected = referenceInOurLayout(*reference, fb);
    if (expected.size() != fb.buffer().size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != fb.buffer()[i])
            return ::testing::AssertionFailure()
                   << "first difference at pixel "
                   << i / static_cast<std::size_t>(fb.clientBytesPerPixel());
    return ::testing::AssertionSuccess();
}

}  // namespace pellam::test
