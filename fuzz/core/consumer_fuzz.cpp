// The byte consumer's framing on arbitrary traffic with an arbitrary consumer, through its public
// interface only.
//
// Input: one byte D, D decision bytes for the consumer, then the traffic as records
// {op u8, length u8, bytes}. Op % 4: 0 the bytes are handed over at once (receiveData), 1 byte by
// byte (receiveBytes), 2 read from a stream in pieces of (op / 4) % 8 + 1 bytes, 3 the consumer's
// pause flag flips and the framing runs again. Each unit the consumer is offered takes the next
// decision (round and round): use it and name the next length, offer it again with a longer one,
// use it and pause, or name a length the framing must refuse or wait for.
//
// Beyond not crashing: every unit offered has the length asked for and is exactly the next bytes
// of the traffic; the unconsumed bytes are all the rest; nothing is offered once the consumer has
// stopped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/bytes/ConsumerHost.h"
#include "core/bytes/DataConsumer.h"
#include "core/bytes/ReadStream.h"

namespace {

using pellam::DataConsumer;

void check(bool condition) {
    if (!condition)
        std::abort();
}

struct Host : pellam::ConsumerHost {
    DataConsumer* top = nullptr;
    bool connected() const override { return true; }
    void setWasExpectingDisconnection(bool) override {}
    DataConsumer* consumer() override { return top; }
    void showStreamError(const std::string&) override {}
};

// Hands out its bytes in pieces of at most `piece` bytes, noting each piece in `taken`.
struct Stream : pellam::ReadStream {
    std::span<const uint8_t> bytes;
    std::size_t piece = 1;
    std::vector<uint8_t>* taken = nullptr;
    bool hasBytesAvailable() override { return !bytes.empty(); }
    long read(uint8_t* buffer, std::size_t maxLength) override {
        const std::size_t n = std::min({maxLength, piece, bytes.size()});
        std::memcpy(buffer, bytes.data(), n);
        taken->insert(taken->end(), bytes.begin(), bytes.begin() + static_cast<long>(n));
        bytes = bytes.subspan(n);
        return static_cast<long>(n);
    }
};

class Consumer : public DataConsumer {
public:
    Consumer(Host* host, std::span<const uint8_t> decisions)
        : DataConsumer(host), m_decisions(decisions) {
        setExpectedLength(1);
    }

    std::vector<uint8_t> traffic;  // every byte the framing took, in order
    std::size_t consumed = 0;      // how many of them units used

    bool consumeBytes(const uint8_t* bytes, int length) override {
        check(state() != pellam::DataConsumerStateStopped);
        check(length == expectedLength() && length > 0);
        check(consumed + static_cast<std::size_t>(length) <= traffic.size());
        check(std::memcmp(bytes, traffic.data() + consumed, static_cast<std::size_t>(length)) == 0);
        const uint8_t d = m_decisions.empty() ? 0 : m_decisions[m_next++ % m_decisions.size()];
        const int small = (d >> 2) + 1;
        switch (d & 3) {
            case 0:
                setExpectedLength(small);
                break;
            case 1:  // read it again as the start of a longer unit
                setExpectedLength(length + small);
                return false;
            case 2:
                setExpectedLength(small);
                setNeedToWaitForUserInput(true);
                break;
            default: {
                const int kLengths[] = {0, -1, static_cast<int>(DataConsumer::kMaxUnitLength),
                                        static_cast<int>(DataConsumer::kMaxUnitLength) + 1};
                setExpectedLength(kLengths[(d >> 2) % 4]);
                break;
            }
        }
        consumed += static_cast<std::size_t>(length);
        return true;
    }

private:
    std::span<const uint8_t> m_decisions;
    std::size_t m_next = 0;
};

void handOver(Consumer& consumer, std::span<const uint8_t> bytes) {
    consumer.traffic.insert(consumer.traffic.end(), bytes.begin(), bytes.end());
    consumer.receiveData(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size - 1 < data[0])
        return 0;
    const std::span<const uint8_t> input(data, size);
    Host host;
    Consumer consumer(&host, input.subspan(1, data[0]));
    host.top = &consumer;
    std::size_t at = 1 + data[0];
    while (at + 2 <= size) {
        const uint8_t op = input[at];
        const std::size_t length = std::min<std::size_t>(input[at + 1], size - at - 2);
        const std::span<const uint8_t> bytes = input.subspan(at + 2, length);
        at += 2 + length;
        switch (op % 4) {
            case 0:
                handOver(consumer, bytes);
                break;
            case 1:
                for (uint8_t b : bytes) {
                    consumer.traffic.push_back(b);
                    consumer.receiveBytes(&b, 1);
                }
                break;
            case 2: {
                Stream stream;
                stream.bytes = bytes;
                stream.piece = (op / 4) % 8 + 1;
                stream.taken = &consumer.traffic;
                while (stream.hasBytesAvailable()) {
                    // A read asks for what the pending unit lacks: for a unit near the cap the
                    // rest is handed over instead, so that a read does not set aside a whole
                    // frame buffer for a few bytes.
                    if (consumer.expectedLength() > 65536) {
                        handOver(consumer, stream.bytes);
                        break;
                    }
                    const std::size_t before = stream.bytes.size();
                    const int read = consumer.receiveDataOnStream(stream);
                    if (read < 0) {  // the caller closes the stream: stopped, or paused
                                     // with a full backlog
                        check(consumer.state() == pellam::DataConsumerStateStopped ||
                              consumer.needToWaitForUserInput());
                        break;
                    }
                    check(read > 0 &&
                          static_cast<std::size_t>(read) == before - stream.bytes.size());
                }
                break;
            }
            default:
                consumer.setNeedToWaitForUserInput(!consumer.needToWaitForUserInput());
                consumer.consumeData();
                break;
        }
        // A stopped consumer takes no more bytes, so only a running one accounts for them all.
        check(consumer.state() == pellam::DataConsumerStateStopped ||
              consumer.bufferedLength() == consumer.traffic.size() - consumer.consumed);
        check(consumer.bufferedLength() <= DataConsumer::kMaxUnitLength + DataConsumer::kReadAhead);
    }
    return 0;
}
