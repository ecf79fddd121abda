#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bytes/ConsumerHost.h"
#include "core/bytes/DataConsumer.h"
#include "core/bytes/ReadStream.h"

namespace pellam {
namespace {

struct FakeHost : ConsumerHost {
    bool isConnected = true;
    bool expecting = false;
    DataConsumer* top = nullptr;
    std::vector<std::string> errors;

    bool connected() const override { return isConnected; }
    void setWasExpectingDisconnection(bool e) override { expecting = e; }
    DataConsumer* consumer() override { return top; }
    void showStreamError(const std::string& text) override { errors.push_back(text); }
};

// Hands out its bytes in reads of at most `chunk` bytes and records every read size asked for.
struct FakeStream : ReadStream {
    std::vector<uint8_t> bytes;
    std::size_t offset = 0;
    std::size_t chunk = SIZE_MAX;
    bool failRead = false;
    std::vector<std::size_t> asked;

    bool hasBytesAvailable() override { return failRead || offset < bytes.size(); }
    long read(uint8_t* buffer, std::size_t maxLength) override {
        asked.push_back(maxLength);
        if (failRead)
            return -1;
        const std::size_t n = std::min({maxLength, chunk, bytes.size() - offset});
        std::memcpy(buffer, bytes.data() + offset, n);
        offset += n;
        return static_cast<long>(n);
    }
};

// Units are a one-byte length L (1..255) followed by L bytes; the body is recorded.
class LengthPrefixed : public DataConsumer {
public:
    using DataConsumer::DataConsumer;
    std::vector<std::string> units;
    void start() { setExpectedLength(1); }

    bool consumeBytes(const uint8_t* bytes, int length) override {
        if (m_inBody) {
            units.emplace_back(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(length));
            setExpectedLength(1);
        } else {
            setExpectedLength(bytes[0]);
        }
        m_inBody = !m_inBody;
        return true;
    }

protected:
    bool inBody() const { return m_inBody; }

private:
    bool m_inBody = false;
};

std::vector<uint8_t> encodeUnits(const std::vector<std::string>& units) {
    std::vector<uint8_t> out;
    for (const auto& u : units) {
        out.push_back(static_cast<uint8_t>(u.size()));
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// Hands bytes over to the consumer in pieces of `chunk` bytes (the last one may be shorter), and
// calls after() after each.
void handOver(DataConsumer& consumer, std::span<const uint8_t> bytes, std::size_t chunk,
              const std::function<void()>& after = {}) {
    for (std::size_t at = 0; at < bytes.size(); at += std::min(chunk, bytes.size() - at)) {
        consumer.receiveData(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
        if (after)
            after();
    }
}

const std::vector<std::string> kUnits = {"a", "hello", std::string(200, 'x'), "last"};

TEST(DataConsumer, SameUnitsWhateverTheReadSizes) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, SIZE_MAX}) {
        SCOPED_TRACE(chunk);
        FakeHost host;
        LengthPrefixed consumer(&host);
        consumer.start();
        FakeStream stream;
        stream.bytes = encodeUnits(kUnits);
        stream.chunk = chunk;
        while (stream.hasBytesAvailable()) {
            ASSERT_GE(consumer.receiveDataOnStream(stream), 0);
            // Never more than the unit being read plus one read ahead.
            EXPECT_LE(
                consumer.bufferedLength(),
                static_cast<std::size_t>(consumer.expectedLength()) + DataConsumer::kReadAhead);
        }
        EXPECT_EQ(kUnits, consumer.units);
        EXPECT_EQ(0u, consumer.bufferedLength());
        EXPECT_TRUE(host.errors.empty());
        if (chunk == SIZE_MAX) {
            EXPECT_EQ(1u, stream.asked.size()) << "one read ahead takes every unit";
        }
    }
}

TEST(DataConsumer, SameUnitsWhetherHandedOverByteByByteOrAtOnce) {
    const auto bytes = encodeUnits(kUnits);
    FakeHost host;
    LengthPrefixed byByte(&host), atOnce(&host);
    byByte.start();
    atOnce.start();
    for (uint8_t b : bytes) byByte.receiveData(std::span<const uint8_t>(&b, 1));
    atOnce.receiveData(bytes);
    EXPECT_EQ(kUnits, byByte.units);
    EXPECT_EQ(kUnits, atOnce.units);
}

// Takes the units that are whole as one run, through the same unit hook, and notes how many each
// run took; `declineRuns` leaves every unit to consumeBytes(), `overclaim` is added to what a run
// answers it used.
class RunTaking : public LengthPrefixed {
public:
    using LengthPrefixed::LengthPrefixed;
    std::vector<std::size_t> runs;
    bool declineRuns = false;
    std::size_t overclaim = 0;

    std::size_t consumeRun(std::span<const uint8_t> bytes) override {
        if (declineRuns)
            return 0;
        std::size_t used = 0, units = 0;
        for (int n = expectedLength(); bytes.size() - used >= static_cast<std::size_t>(n);
             n = expectedLength(), ++units) {
            consumeBytes(bytes.data() + used, n);
            used += static_cast<std::size_t>(n);
        }
        runs.push_back(units);
        return used + overclaim;
    }
};

TEST(DataConsumer, RunsTakeEveryWholeUnitThereAndTheRestWaits) {
    const auto bytes = encodeUnits(kUnits);
    const std::size_t kUnitCount = 2 * kUnits.size();  // a length byte and a body each
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, SIZE_MAX}) {
        SCOPED_TRACE(chunk);
        FakeHost host;
        RunTaking read(&host), handed(&host);
        read.start();
        handed.start();
        FakeStream stream;
        stream.bytes = bytes;
        stream.chunk = chunk;
        while (stream.hasBytesAvailable()) ASSERT_GE(read.receiveDataOnStream(stream), 0);
        handOver(handed, bytes, chunk);
        for (RunTaking* consumer : {&read, &handed}) {
            EXPECT_EQ(kUnits, consumer->units);
            EXPECT_EQ(0u, consumer->bufferedLength());
            std::size_t taken = 0;
            for (std::size_t units : consumer->runs) taken += units;
            EXPECT_EQ(kUnitCount, taken);
        }
        if (chunk == SIZE_MAX) {
            EXPECT_EQ(std::vector<std::size_t>{kUnitCount}, read.runs) << "one run takes all";
            EXPECT_EQ(std::vector<std::size_t>{kUnitCount}, handed.runs) << "one run takes all";
        }
        EXPECT_TRUE(host.errors.empty());
    }
    // A consumer that declines runs gets the same units one at a time.
    FakeHost host;
    RunTaking declining(&host);
    declining.start();
    declining.declineRuns = true;
    declining.receiveData(bytes);
    EXPECT_EQ(kUnits, declining.units);
    EXPECT_TRUE(host.errors.empty());
}

TEST(DataConsumer, RunClaimingBytesItWasNotGivenStopsTheConsumer) {
    FakeHost host;
    RunTaking consumer(&host);
    consumer.start();
    consumer.overclaim = 1;
    consumer.receiveData(encodeUnits(kUnits));
    EXPECT_EQ(DataConsumerStateStopped, consumer.state());
    EXPECT_EQ(std::vector<std::string>{"The server sent data that cannot be read."}, host.errors);
    EXPECT_EQ(1u, consumer.runs.size());
}

// Stores bodies of 100 bytes or more in a place of its own, as a frame buffer takes raw rows;
// `held` is what it holds while its place may be written, let go when the consuming stops.
class Placing : public LengthPrefixed {
public:
    using LengthPrefixed::LengthPrefixed;
    std::vector<uint8_t> place = std::vector<uint8_t>(255);
    int placedUnits = 0;
    bool held = false;

    uint8_t* placeForUnit() override {
        if (!inBody() || expectedLength() < 100)
            return nullptr;
        held = true;
        return place.data();
    }
    bool consumeBytes(const uint8_t* bytes, int length) override {
        if (bytes == place.data())
            ++placedUnits;
        return LengthPrefixed::consumeBytes(bytes, length);
    }

protected:
    void didStopConsuming() override { held = false; }
};

TEST(DataConsumer, UnitsWithAPlaceArriveThereWholeAndInOrder) {
    const std::vector<std::string> units = {
        "a", std::string(200, 'x'), "b", std::string(150, 'y'), std::string(120, 'z'), "end"};
    const auto bytes = encodeUnits(units);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{64}, SIZE_MAX}) {
        SCOPED_TRACE(chunk);
        FakeHost host;
        Placing read(&host), handed(&host);
        read.start();
        handed.start();
        FakeStream stream;
        stream.bytes = bytes;
        stream.chunk = chunk;
        while (stream.hasBytesAvailable()) {
            ASSERT_GE(read.receiveDataOnStream(stream), 0);
            EXPECT_FALSE(read.held);
        }
        handOver(handed, bytes, chunk, [&] { EXPECT_FALSE(handed.held); });
        for (const Placing* c : {&read, &handed}) {
            EXPECT_EQ(units, c->units);
            EXPECT_EQ(0u, c->bufferedLength());
            // One read ahead or one hand-over brings every unit at once: no place is needed.
            EXPECT_EQ(chunk == SIZE_MAX ? 0 : 3, c->placedUnits);
        }
        EXPECT_TRUE(host.errors.empty());
    }
    // A pause while a unit fills its place: what follows waits in the receive buffer.
    FakeHost host;
    Placing paused(&host);
    paused.start();
    paused.receiveData(std::span<const uint8_t>(bytes).first(100));
    paused.setNeedToWaitForUserInput(true);
    paused.receiveData(std::span<const uint8_t>(bytes).subspan(100));
    EXPECT_EQ(std::vector<std::string>{"a"}, paused.units);
    EXPECT_EQ(bytes.size() - 3, paused.bufferedLength());  // all but "a" and the next length
    paused.setNeedToWaitForUserInput(false);
    paused.consumeData();
    EXPECT_EQ(units, paused.units);
}

// Answers false after raising the length from 4 to 20, like a reader that reads a header again
// as the start of a longer unit.
class Raiser : public DataConsumer {
public:
    explicit Raiser(ConsumerHost* host) : DataConsumer(host) { setExpectedLength(4); }
    std::vector<std::vector<uint8_t>> offered;
    bool consumeBytes(const uint8_t* bytes, int length) override {
        offered.emplace_back(bytes, bytes + length);
        if (length == 4) {
            setExpectedLength(20);
            return false;
        }
        setExpectedLength(4);
        return true;
    }
};

TEST(DataConsumer, UnitRefusedWithALongerLengthIsOfferedAgainWhole) {
    FakeHost host;
    Raiser consumer(&host);
    std::vector<uint8_t> bytes(20);
    for (int i = 0; i < 20; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    consumer.receiveBytes(bytes.data(), 10);
    ASSERT_EQ(1u, consumer.offered.size());
    consumer.receiveBytes(bytes.data() + 10, 10);
    ASSERT_EQ(2u, consumer.offered.size());
    EXPECT_EQ(bytes, consumer.offered[1]);
    EXPECT_EQ(0u, consumer.bufferedLength());
}

TEST(DataConsumer, PausedConsumerBuffersInChunksAndResumesInOrder) {
    FakeHost host;
    LengthPrefixed consumer(&host);
    consumer.start();
    consumer.setNeedToWaitForUserInput(true);
    FakeStream stream;
    std::vector<std::string> many(40, std::string(250, 'p'));
    many.push_back("end");
    stream.bytes = encodeUnits(many);
    while (stream.hasBytesAvailable()) ASSERT_GE(consumer.receiveDataOnStream(stream), 0);
    EXPECT_TRUE(consumer.units.empty());
    EXPECT_EQ(stream.bytes.size(), consumer.bufferedLength());
    consumer.setNeedToWaitForUserInput(false);
    consumer.consumeData();
    EXPECT_EQ(many, consumer.units);
}

TEST(DataConsumer, StreamErrorStopsForGoodAndPausesTheTopConsumer) {
    FakeHost host;
    LengthPrefixed top(&host), nested(&host);
    host.top = &top;
    nested.start();
    nested.streamError("Unknown encoding");
    EXPECT_EQ(DataConsumerStateStopped, nested.state());
    EXPECT_EQ(std::vector<std::string>{"Unknown encoding"}, host.errors);
    EXPECT_TRUE(host.expecting);
    EXPECT_TRUE(top.needToWaitForUserInput());
    // A stopped consumer reads nothing more and answers -1, so its connection closes; bytes
    // handed over are dropped.
    FakeStream stream;
    stream.bytes = encodeUnits(kUnits);
    EXPECT_EQ(-1, nested.receiveDataOnStream(stream));
    EXPECT_TRUE(stream.asked.empty());
    nested.receiveData(stream.bytes);
    EXPECT_TRUE(nested.units.empty());
    EXPECT_EQ(0u, nested.bufferedLength());
}

TEST(DataConsumer, NotConnectedOrEmptyChangesNothing) {
    FakeHost host;
    LengthPrefixed consumer(&host);
    consumer.start();
    consumer.receiveData({});
    EXPECT_EQ(0u, consumer.bufferedLength());
    host.isConnected = false;
    const auto bytes = encodeUnits(kUnits);
    consumer.receiveData(bytes);
    EXPECT_EQ(0u, consumer.bufferedLength());
    FakeStream stream;
    stream.bytes = bytes;
    EXPECT_EQ(-1, consumer.receiveDataOnStream(stream));
    EXPECT_TRUE(stream.asked.empty());
    host.isConnected = true;
    stream.failRead = true;
    EXPECT_EQ(-1, consumer.receiveDataOnStream(stream));
    EXPECT_TRUE(consumer.units.empty());
}

// A hook that sets the given length and answers the given value on every unit.
class BadHook : public DataConsumer {
public:
    BadHook(ConsumerHost* host, int next, bool answer)
        : DataConsumer(host), m_next(next), m_answer(answer) {
        setExpectedLength(2);
    }
    int calls = 0;
    bool consumeBytes(const uint8_t*, int) override {
        ++calls;
        setExpectedLength(m_next);
        return m_answer;
    }

private:
    int m_next;
    bool m_answer;
};

TEST(DataConsumer, HookWithoutProgressOrWithABadLengthStopsTheConsumer) {
    const struct {
        const char* why;
        int next;
        bool answer;
    } kCases[] = {
        {"answers false and keeps the length: would spin forever", 2, false},
        {"asks for a length of 0", 0, true},
        {"asks for a negative length", -5, true},
        {"asks for more than the buffer may ever hold",
         static_cast<int>(DataConsumer::kMaxUnitLength) + 1, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        FakeHost host;
        BadHook consumer(&host, c.next, c.answer);
        const uint8_t bytes[8] = {};
        consumer.receiveBytes(bytes, sizeof bytes);
        EXPECT_EQ(1, consumer.calls);
        EXPECT_EQ(DataConsumerStateStopped, consumer.state());
        EXPECT_EQ(1u, host.errors.size());
    }
    // The row at the bound: the largest length is accepted and waited for.
    FakeHost host;
    BadHook atCap(&host, static_cast<int>(DataConsumer::kMaxUnitLength), true);
    const uint8_t bytes[2] = {};
    atCap.receiveBytes(bytes, sizeof bytes);
    EXPECT_EQ(0, atCap.state());
    EXPECT_TRUE(host.errors.empty());
}

// Never runs out of bytes; counts what it hands out.
struct EndlessStream : ReadStream {
    uint8_t fill = 1;
    std::size_t handedOut = 0;
    bool hasBytesAvailable() override { return true; }
    long read(uint8_t* buffer, std::size_t maxLength) override {
        std::memset(buffer, fill, maxLength);
        handedOut += maxLength;
        return static_cast<long>(maxLength);
    }
};

// Waits for the user with a unit of the given length pending, so it consumes nothing.
class WaitingForTheUser : public DataConsumer {
public:
    WaitingForTheUser(ConsumerHost* host, int unit) : DataConsumer(host) {
        setExpectedLength(unit);
        setNeedToWaitForUserInput(true);
    }
};

TEST(DataConsumer, PausedConsumerBuffersNoMoreThanItsUnitAndOneRead) {
    FakeHost host;
    WaitingForTheUser consumer(&host, 100);
    EndlessStream stream;
    EXPECT_EQ(static_cast<int>(100 + DataConsumer::kReadAhead),
              consumer.receiveDataOnStream(stream));
    // The backlog is full: while the server sends nothing more the connection stays; once it
    // does, the read is refused and the connection closes.
    FakeStream quiet;
    EXPECT_EQ(0, consumer.receiveDataOnStream(quiet));
    EXPECT_TRUE(quiet.asked.empty());
    EXPECT_EQ(-1, consumer.receiveDataOnStream(stream));
    EXPECT_EQ(100 + DataConsumer::kReadAhead, consumer.bufferedLength());
    EXPECT_EQ(100 + DataConsumer::kReadAhead, stream.handedOut);
    EXPECT_TRUE(host.errors.empty()) << "the caller closes the stream; no alert";
}

// Takes 4-byte units that start with 'U'; anything else is a stream error.
class Strict : public DataConsumer {
public:
    explicit Strict(ConsumerHost* host) : DataConsumer(host) { setExpectedLength(4); }
    int units = 0;
    bool consumeBytes(const uint8_t* bytes, int) override {
        if (bytes[0] != 'U')
            streamError("junk");
        else
            ++units;
        return true;
    }
};

TEST(DataConsumer, FloodAfterAStreamErrorIsNotRead) {
    FakeHost host;
    Strict consumer(&host);
    host.top = &consumer;
    EndlessStream junk;
    junk.fill = 0xEE;
    // The read that brought the bad unit is the last one: the consumer answers -1 at once.
    EXPECT_EQ(-1, consumer.receiveDataOnStream(junk));
    EXPECT_EQ(DataConsumerStateStopped, consumer.state());
    const std::size_t readThen = junk.handedOut;
    EXPECT_LE(readThen, 4 + DataConsumer::kReadAhead);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(-1, consumer.receiveDataOnStream(junk));
    EXPECT_EQ(readThen, junk.handedOut) << "a stopped consumer reads nothing more";
    EXPECT_EQ(std::vector<std::string>{"junk"}, host.errors);
}

}  // namespace
}  // namespace pellam
