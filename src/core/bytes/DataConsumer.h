// The base of every protocol byte consumer. It keeps the session's receive buffer and hands the
// received bytes to its subclass in units: the subclass names the length of the next unit
// (expectedLength) and gets exactly that many bytes once they are all present.
//
// consumeBytes() answers true when it used the unit (the bytes are then consumed) and false when
// the same bytes are to be offered again with the new expectedLength it has just set. A hook that
// answers false without changing the length, or that asks for a length of 0 or less or beyond
// kMaxUnitLength, stops the consumer with a stream error instead of spinning or waiting forever. A
// stopped consumer (state DataConsumerStateStopped) never consumes again.
//
// Reading its stream, the consumer reads ahead of the unit it waits for, up to one read of
// kReadAhead bytes beyond it, so a stream of small units costs one system call per read, not one
// per unit. The receive buffer therefore never holds more than the current unit plus one read: a
// paused consumer whose backlog reaches that bound, and a stopped one, read nothing more and answer
// -1, which closes the connection.
//
// A subclass may name a place of its own for the current unit (placeForUnit()): the unit's bytes
// are then stored there as they arrive, instead of in the receive buffer, and offered from there in
// one consumeBytes() call like any unit. So a large unit whose bytes end up in one place anyway
// (raw pixels in the frame buffer) is read, or copied from handed-over bytes, once.
//
// A subclass may also take a run of units at once (consumeRun()): the framing loop then offers it
// every whole byte it holds, and the subclass uses as many whole units as are there.
//
// All consuming happens on the session's connect thread. Only the pause flag is written from
// another thread (the main thread's answer to a question), so it alone is atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bytes/FrameBuffer.h"
#include "core/bytes/RfbTypes.h"

namespace pellam {

class ConsumerHost;
class ReadStream;

inline constexpr int DataConsumerStateStopped = 10000;

class DataConsumer {
public:
    // The longest unit a consumer may ask for: a whole frame buffer of raw pixels.
    static constexpr std::size_t kMaxUnitLength = FrameBuffer::kMaxBytes;
    // The most one read of the stream takes beyond the bytes the current unit still misses.
    static constexpr std::size_t kReadAhead = 65536;

    explicit DataConsumer(ConsumerHost* cc);
    virtual ~DataConsumer();
    DataConsumer(const DataConsumer&) = delete;
    DataConsumer& operator=(const DataConsumer&) = delete;

    // Reads what the stream has (at most the bytes missing from the current unit plus one read
    // ahead) and consumes. Answers the count read (0 when the stream had nothing: the caller reads
    // again once it has), or -1 when the session is not connected, the read failed, the consumer
    // is stopped or its paused backlog is full while the stream has more: the caller then closes.
    int receiveDataOnStream(ReadStream& stream);
    // Bytes handed over by the tunnel or the peer data path: consumed while connected; a stopped
    // consumer drops them.
    void receiveData(std::span<const uint8_t> data);
    // Appends the bytes to the unconsumed ones and consumes.
    void receiveBytes(const uint8_t* bytes, int length);
    // The framing loop: offers whole units to consumeBytes() until one is missing bytes, the
    // consumer pauses or stops, or the session is no longer connected.
    void consumeData();
    // A fatal protocol error: the "Stream Error" alert with the text, the end of the session
    // becomes expected, this consumer stops and the session's top-level consumer pauses.
    void streamError(const std::string& text);

    virtual bool consumeBytes(const uint8_t* bytes, int length);
    // Takes a run of whole units from the front of `bytes`, which hold at least the current unit
    // whole: as many units as are there, each used and checked as consumeBytes() would use and
    // check it, leaving expectedLength() at the length of the unit that follows the run. Answers
    // the bytes the run used, at most bytes.size(); 0 (the default) when it took nothing and
    // changed nothing, and the framing loop then offers the current unit to consumeBytes(). A run
    // is one round of the framing loop: a pause takes effect after it. So a consumer of many
    // small units costs the framing loop one round per run, not one per unit.
    virtual std::size_t consumeRun(std::span<const uint8_t> bytes);
    // Where the current unit's bytes are to be stored: room for expectedLength() bytes, or null
    // (the default) for the receive buffer. Asked each time bytes of the unit are about to be
    // stored, it answers the same place until the unit was offered; a unit offered from its place
    // must be used (consumeBytes() answers true). Whatever the subclass holds to answer it (a
    // lock) it lets go in didStopConsuming(), which follows before the receiving call returns.
    virtual uint8_t* placeForUnit() { return nullptr; }
    virtual void sendPointerEvent(_rfbPointerEventMsg msg);
    virtual void sendKeyEvent(_rfbKeyEventMsg msg);
    virtual void doPostConnectInit();

    int expectedLength() const { return m_expectedLength; }
    void setExpectedLength(int length) { m_expectedLength = length; }
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    bool needToWaitForUserInput() const { return m_needToWaitForUserInput.load(); }
    void setNeedToWaitForUserInput(bool wait) { m_needToWaitForUserInput.store(wait); }
    // Bytes received and not yet consumed.
    std::size_t bufferedLength() const { return m_validDataEnd - m_usedPointer + m_placeFilled; }

protected:
    ConsumerHost* cc() const { return m_cc; }
    // Called each time the framing loop stops (for want of bytes, a pause, a stop or the end of
    // the session), so that a subclass can hold what every unit needs across the units of one
    // pass and let it go here.
    virtual void didStopConsuming() {}

private:
    bool canConsume() const;
    // Offers the unit in its place once it is whole, then the units in the receive buffer.
    void consumeUnits();
    // The framing loop over `available` bytes: offers whole units until one misses bytes or the
    // consuming stops; answers how many bytes the units used.
    std::size_t offerUnits(const uint8_t* bytes, std::size_t available);
    // Offers the unit stored in its place once it is whole; false when it is not yet whole or the
    // consuming stops.
    bool consumePlacedUnit();
    // The place for the next bytes of the current unit while it misses bytes and the subclass
    // names one; the bytes already buffered move there first. Null: the receive buffer.
    uint8_t* placeForNextBytes();
    // The bytes the start of the current unit in the receive buffer misses; 0 when the buffer
    // holds none of it, holds it whole, or nothing is to be consumed now.
    std::size_t missingBytes() const;
    bool isValidUnitLength(int length) const;
    // Makes room for `extra` more bytes at m_validDataEnd, moving the unconsumed bytes to the
    // front first; false when the backlog would pass the longest unit plus one read.
    bool reserveTail(std::size_t extra);
    void rewindWhenEmpty();

    ConsumerHost* m_cc;  // not owned
    std::vector<uint8_t> m_data;
    std::size_t m_usedPointer = 0;
    std::size_t m_validDataEnd = 0;
    // The current unit's place while its bytes are stored there, and how many it holds; the
    // receive buffer then holds only bytes that follow the unit.
    uint8_t* m_place = nullptr;
    std::size_t m_placeFilled = 0;
    int m_expectedLength = 0;
    int m_state = 0;
    std::atomic<bool> m_needToWaitForUserInput{false};
};

}  // namespace pellam
