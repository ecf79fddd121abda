/*
 * Exercises IceTransport streams on an IcePair, with each test running a ContextLoop until a
 * condition holds or a time runs out. A pattern writer and reader move sixteen mebibytes to check
 * back-pressure and the end of the stream. Other cases force the route through a coturn relay,
 * close either side, let checks fail toward a port that never answers, and compare two transports'
 * credentials. Each test builds its own loop and pair, so nothing is shared between them.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "rendezvous/IcePair.h"
#include "rendezvous/coturn_test_peer.h"
#include "rendezvous/silent_port.h"

namespace pellam::rendezvous {
namespace {

using test::ContextLoop;
using test::IcePair;
using test::SilentPort;

uint8_t patternAt(std::size_t index)
{
    // Each byte is 7i plus i/251, modulo 256, so the sequence does not repeat every 256 bytes:
    // index 251 gives 1757 + 1 = 1758, which is 222. A block of 256 bytes that was lost or
    // repeated therefore shows up as a mismatch.
    return static_cast<uint8_t>((index * 7 + index / 251) & 0xff);
}

// Writes a pattern of total bytes into a stream as fast as it takes them, then closes it.
struct PatternWriter {
    ByteStream* stream;
    std::size_t total;
    std::size_t written = 0;
    bool closed = false;

    void pump()
    {
        std::vector<uint8_t> chunk(16384);
        while (written < total) {
            // The chunk is refilled starting at written on each pass, so a partial write, where
            // count is below n, resumes at the first byte that was not taken.
            const std::size_t n = std::min(chunk.size(), total - written);
            for (std::size_t i = 0; i < n; ++i)
                chunk[i] = patternAt(written + i);
            std::size_t count = 0;
            // Any result other than Success, such as Block, ends this pass and keeps written. The
            // test's event handler calls pump again later.
            if (stream->write(chunk.data(), n, &count, nullptr) != StreamResult::Success)
                return;
            written += count;
        }
        // closed makes the close happen only once, because pump keeps being called after the whole
        // pattern has been written.
        if (!closed) {
            closed = true;
            stream->close();
        }
    }
};

// Reads everything, checking the pattern, until the stream ends.
struct PatternReader {
    ByteStream* stream;
    std::size_t received = 0;
    bool mismatch = false;
    bool ended = false;

    void pump()
    {
        std::vector<uint8_t> chunk(32768);
        for (;;) {
            std::size_t count = 0;
            const StreamResult result = stream->read(chunk.data(), chunk.size(), &count, nullptr);
            // Block means there is nothing more to read for now. Eos or an error counts as the
            // end, and the first test waits for that end.
            if (result == StreamResult::Block)
                return;
            if (result != StreamResult::Success) {
                ended = true;
                return;
            }
            // mismatch is never cleared, so one wrong byte anywhere stays visible at the end.
            for (std::size_t i = 0; i < count; ++i)
                mismatch |= chunk[i] != patternAt(received + i);
            received += count;
        }
    }
};

TEST(IceTransport, CarriesSixteenMebibytesWithBackPressureThenTheEnd)
{
    ContextLoop loop;
    IcePair pair(loop);
    ASSERT_TRUE(pair.connect(loop));
    const IceTransport::SelectedPair selected = pair.a->selectedPair();
    EXPECT_EQ(selected.localType, "host");
    EXPECT_EQ(selected.remoteType, "host");

    constexpr std::size_t kTotal = 16u << 20;
    PatternWriter writer{pair.a.get(), kTotal};
    PatternReader reader{pair.b.get()};
    // While this is true, b's handler ignores its events, so nothing drains b and back-pressure
    // builds up.
    bool readerPaused = true;
    pair.a->setEventHandler([&](ByteStream*, int, int) { writer.pump(); });
    pair.b->setEventHandler([&](ByteStream*, int, int) {
        if (!readerPaused)
            reader.pump();
    });

    // While nobody reads, the inbox fills up, and then the writer is held back once the windows
    // are full too: it stays far below the whole, however long it is given.
    writer.pump();
    // The writer must first get past kInboxLimit. Half a second more must then leave it under 4
    // MiB of the 16.
    ASSERT_TRUE(loop.runUntil([&] { return writer.written >= IceTransport::kInboxLimit; }));
    loop.runFor(std::chrono::milliseconds(500));
    EXPECT_LT(writer.written, std::size_t{4} << 20);

    readerPaused = false;
    // This direct call is needed because the events that arrived while reading was paused were
    // ignored.
    reader.pump();
    // ended comes only after the writer's close, and the last check confirms that b itself is
    // Closed.
    ASSERT_TRUE(loop.runUntil([&] { return reader.ended; }, std::chrono::seconds(60)));
    EXPECT_EQ(reader.received, kTotal);
    EXPECT_FALSE(reader.mismatch);
    EXPECT_EQ(pair.b->state(), StreamState::Closed);
}

TEST(IceTransport, ForcedRelayGoesThroughCoturnAndAWrongPasswordGetsNoRelay)
{
    test::Coturn coturn;
    ASSERT_TRUE(coturn.isRunning());
    {
        ContextLoop loop;
        PortConfiguration config = IcePair::loopbackOnly();
        config.relays.push_back(coturn.relay());
        config.forceRelay = true;
        IcePair pair(loop, std::move(config));
        ASSERT_TRUE(pair.connect(loop));
        EXPECT_EQ(pair.a->selectedPair().localType, "relay");
        // sizeof hello counts the terminating NUL, so got ends up as a full C string that
        // EXPECT_STREQ can compare.
        const char hello[] = "through the relay";
        std::size_t count = 0;
        ASSERT_EQ(pair.a->write(hello, sizeof hello, &count, nullptr), StreamResult::Success);
        char got[sizeof hello] = {};
        std::size_t received = 0;
        ASSERT_TRUE(loop.runUntil([&] {
            std::size_t n = 0;
            // Each read appends at received, because the bytes may arrive over more than one read.
            if (pair.b->read(got + received, sizeof got - received, &n, nullptr) == StreamResult::Success)
                received += n;
            return received == sizeof hello;
        }, std::chrono::seconds(10)));
        EXPECT_STREQ(got, hello);
    }
    {
        ContextLoop loop;
        PortConfiguration config = IcePair::loopbackOnly();
        config.relays.push_back(coturn.relay());
        // Only the relay password differs from the first block. Gathering must still finish, but
        // it must yield no relay candidate.
        config.relays.back().password = SecretBytes("not-the-password");
        config.forceRelay = true;
        IcePair pair(loop, std::move(config));
        ASSERT_TRUE(pair.a->startGathering());
        ASSERT_TRUE(loop.runUntil([&] { return pair.aGathered; }, std::chrono::seconds(20)));
        for (const IceCandidate& candidate : pair.a->localParameters().candidates)
            EXPECT_NE(candidate.type, "relay");
    }
}

TEST(IceTransport, EitherSidesCloseReachesTheOther)
{
    for (const bool controllingCloses : {true, false}) {
        SCOPED_TRACE(controllingCloses ? "controlling side closes" : "controlled side closes");
        ContextLoop loop;
        IcePair pair(loop);
        ASSERT_TRUE(pair.connect(loop));
        IceTransport& closing = controllingCloses ? *pair.a : *pair.b;
        IceTransport& other = controllingCloses ? *pair.b : *pair.a;
        bool otherClosed = false;
        // This handler records only SE_CLOSE. After it fires, a read must return Eos rather than
        // Block.
        other.setEventHandler([&](ByteStream*, int events, int) { otherClosed |= (events & SE_CLOSE) != 0; });
        closing.close();
        ASSERT_TRUE(loop.runUntil([&] { return otherClosed; }, std::chrono::seconds(2)));
        char byte;
        std::size_t count = 0;
        EXPECT_EQ(other.read(&byte, 1, &count, nullptr), StreamResult::Eos);
    }
}

TEST(IceTransport, ChecksThatAllFailEndTheStreamUnlessMoreCandidatesMayStillMendIt)
{
    ContextLoop loop;
    SilentPort silent;
    ASSERT_NE(0, silent.port());
    std::map<IceTransport*, int> closedWith;  // the error each stream ended with
    IcePair pair(loop);
    // Both ask the peer of the pair, at a port that never answers.
    IceTransport alone(loop.context(), IceTransport::Role::Controlling, IcePair::loopbackOnly());
    // alone and waiting are controlling transports outside the pair. Besides pair.a, only waiting
    // is told that more candidates may come.
    IceTransport waiting(loop.context(), IceTransport::Role::Controlling, IcePair::loopbackOnly());
    bool gathered = false;
    waiting.onGatheringDone = [&] { gathered = true; };
    ASSERT_TRUE(pair.a->startGathering() && pair.b->startGathering() && alone.startGathering() &&
                waiting.startGathering());
    ASSERT_TRUE(loop.runUntil([&] { return pair.aGathered && pair.bGathered && gathered; }));
    IceParameters nowhere = pair.b->localParameters();
    for (IceCandidate& candidate : nowhere.candidates)
        candidate.port = silent.port();
    for (IceTransport* t : {pair.a.get(), &alone, &waiting})
        t->setEventHandler([&closedWith, t](ByteStream*, int events, int error) {
            if (events & SE_CLOSE)
                closedWith[t] = error;
        });
    pair.a->setMoreRemoteCandidatesExpected(true);
    waiting.setMoreRemoteCandidatesExpected(true);
    for (IceTransport* t : {pair.a.get(), &alone, &waiting})
        t->setRemoteParameters(nowhere);

    // No candidate is left to come: the failed checks end the stream.
    ASSERT_TRUE(loop.runUntil([&] { return closedWith.count(&alone) == 1; }));
    // alone expects no more candidates, so once its checks fail it closes with ENETUNREACH.
    EXPECT_EQ(ENETUNREACH, closedWith[&alone]);
    EXPECT_EQ(StreamState::Closed, alone.state());

    // More may come: the failed checks leave the stream opening, until it is known that none
    // will come after all.
    ASSERT_TRUE(loop.runUntil([&] { return pair.a->checksFailed() && waiting.checksFailed(); }));
    EXPECT_EQ(StreamState::Opening, waiting.state());
    // Clearing the expectation closes waiting at once, without running the loop, as the next two
    // checks show.
    waiting.setMoreRemoteCandidatesExpected(false);
    EXPECT_EQ(ENETUNREACH, closedWith[&waiting]);
    EXPECT_EQ(StreamState::Closed, waiting.state());

    // ... or until candidates that reach the peer come, which open it.
    EXPECT_EQ(StreamState::Opening, pair.a->state());
    // b learns a's parameters, and a gets b's real candidates before its expectation is cleared. a
    // then has reachable candidates to check, and it opens instead of closing.
    pair.b->setRemoteParameters(pair.a->localParameters());
    pair.a->addRemoteCandidates(pair.b->localParameters().candidates);
    pair.a->setMoreRemoteCandidatesExpected(false);
    ASSERT_TRUE(
        loop.runUntil([&] { return pair.a->state() == StreamState::Open && pair.b->state() == StreamState::Open; }));
    // a never reported a close, even though all of its first checks had failed.
    EXPECT_EQ(0u, closedWith.count(pair.a.get()));
}

TEST(IceTransport, CredentialsAreFreshPerTransportAndLongEnough)
{
    ContextLoop loop;
    IcePair pair(loop);
    ASSERT_TRUE(pair.a->startGathering());
    ASSERT_TRUE(pair.b->startGathering());
    const IceParameters a = pair.a->localParameters();
    const IceParameters b = pair.b->localParameters();
    // 4 and 22 characters are the least ICE allows for a ufrag and a password.
    EXPECT_GE(a.ufrag.size(), 4u);
    EXPECT_GE(a.pwd.size(), 22u);
    EXPECT_NE(a.ufrag, b.ufrag);
    EXPECT_NE(a.pwd, b.pwd);
}

}  // namespace
}  // namespace pellam::rendezvous
