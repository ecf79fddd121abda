/*
 * Frames an incoming byte stream into units of m_expectedLength bytes and offers each whole unit
 * to consumeBytes, which may set the next length. Bytes are either read from a ReadStream or
 * handed over in a block. Both paths append to m_data, where the window from m_usedPointer to
 * m_validDataEnd is what remains unconsumed, then run consumeData and rewind the window once it
 * empties. Every framing fault goes through streamError, which alerts the host, marks the end as
 * expected and stops this consumer; each entry point then returns early.
 */
#include "core/DataConsumer.h"

#include <algorithm>
#include <cstring>

#include "core/ConsumerHost.h"
#include "core/ReadStream.h"

namespace pellam {

namespace {

constexpr const char* kUnreadableStream = "The server sent data that cannot be read.";

}  // namespace

DataConsumer::DataConsumer(ConsumerHost* cc) : m_cc(cc) {}

DataConsumer::~DataConsumer() = default;

bool DataConsumer::consumeBytes(const uint8_t*, int) {
    return false;
}
void DataConsumer::sendPointerEvent(_rfbPointerEventMsg) {}
void DataConsumer::sendKeyEvent(_rfbKeyEventMsg) {}
void DataConsumer::doPostConnectInit() {}

bool DataConsumer::isValidUnitLength(int length) const {
    return length > 0 && static_cast<std::size_t>(length) <= kMaxUnitLength;
}

// Example: size 100, used 60, end 90, extra 50. That gives 30 buffered, and 140 does not fit, so
// the 30 bytes move to the front and end becomes 30. Now 80 fits without a resize, provided the
// backlog bound allows 80.
bool DataConsumer::reserveTail(std::size_t extra) {
    constexpr std::size_t kMaxBacklog = kMaxUnitLength + kReadAhead;
    const std::size_t buffered = m_validDataEnd - m_usedPointer;
    // Compared by subtraction so that extra plus buffered cannot wrap around.
    if (extra > kMaxBacklog - buffered)
        return false;
    if (m_validDataEnd + extra <= m_data.size())
        return true;
    if (m_usedPointer > 0) {
        // Only the unconsumed tail moves; what was consumed is dropped.
        std::memmove(m_data.data(), m_data.data() + m_usedPointer, buffered);
        m_usedPointer = 0;
        m_validDataEnd = buffered;
    }
    if (m_validDataEnd + extra > m_data.size())
        m_data.resize(std::max(m_validDataEnd + extra, std::min(m_data.size() * 2, kMaxBacklog)));
    return true;
}

void DataConsumer::rewindWhenEmpty() {
    if (m_usedPointer == m_validDataEnd) {
        m_usedPointer = 0;
        m_validDataEnd = 0;
    }
}

int DataConsumer::receiveDataOnStream(ReadStream& stream) {
    // A return of -1 makes the connection close.
    if (!m_cc->connected() || m_state == DataConsumerStateStopped)
        return -1;
    long count = 0;
    if (stream.hasBytesAvailable()) {
        // The current unit plus one read ahead. Outside a pause the framing loop has left less
        // than a unit, so there is always room; a paused consumer's backlog fills up to it.
        const std::size_t bound =
            static_cast<std::size_t>(std::max(m_expectedLength, 0)) + kReadAhead;
        const std::size_t buffered = m_validDataEnd - m_usedPointer;
        // A full backlog, as during a pause for user input, or one that cannot grow, gives -1
        // instead of a read with nowhere to put the bytes.
        if (buffered >= bound || !reserveTail(bound - buffered))
            return -1;
        const std::size_t readSize = bound - buffered;
        count = stream.read(m_data.data() + m_validDataEnd, readSize);
        if (count < 0)
            return -1;
        // Clamped to readSize, so a stream that reports more than was asked for cannot move the
        // end past the reserved space.
        m_validDataEnd +=
            static_cast<std::size_t>(std::min<long>(count, static_cast<long>(readSize)));
    }
    consumeData();
    rewindWhenEmpty();
    // A consumer that stopped in this call reads no further: the connection closes.
    if (m_state == DataConsumerStateStopped)
        return -1;
    return static_cast<int>(count);
}

void DataConsumer::receiveData(std::span<const uint8_t> data) {
    if (!m_cc->connected() || data.empty())
        return;
    // A block larger than any unit could never be framed, so it is refused before anything is
    // copied.
    if (data.size() > kMaxUnitLength) {
        streamError(kUnreadableStream);
        return;
    }
    receiveBytes(data.data(), static_cast<int>(data.size()));
}

void DataConsumer::receiveBytes(const uint8_t* bytes, int length) {
    if (m_state == DataConsumerStateStopped)
        return;  // never to be consumed: keeping them would only hold memory
    if (length > 0) {
        // A block that does not fit under the backlog bound stops the stream.
        if (!reserveTail(static_cast<std::size_t>(length))) {
            streamError(kUnreadableStream);
            return;
        }
        std::memcpy(m_data.data() + m_validDataEnd, bytes, static_cast<std::size_t>(length));
        m_validDataEnd += static_cast<std::size_t>(length);
    }
    consumeData();
    rewindWhenEmpty();
}

void DataConsumer::consumeData() {
    consumeUnits();
    didStopConsuming();
}

void DataConsumer::consumeUnits() {
    for (;;) {
        if (!m_cc->connected() || m_state == DataConsumerStateStopped || needToWaitForUserInput())
            return;
        const int n = m_expectedLength;
        const std::size_t available = m_validDataEnd - m_usedPointer;
        // An empty buffer with no length set yet is a normal pause, not a fault.
        if (available == 0 && n <= 0)
            return;  // nothing to offer yet; the length is judged once bytes wait for it
        if (!isValidUnitLength(n)) {
            streamError(kUnreadableStream);
            return;
        }
        if (available < static_cast<std::size_t>(n))
            return;
        // consumeBytes may change m_expectedLength, stop this consumer or disconnect, so the state
        // is checked again before the cursor moves.
        const bool used = consumeBytes(m_data.data() + m_usedPointer, n);
        if (!m_cc->connected() || m_state == DataConsumerStateStopped)
            return;
        if (used) {
            // A taken unit advances by n, the length it was offered with. A refusal passes only if
            // the length changed: for example, 4 bytes refused with the length set to 12 are kept
            // and offered again once 12 are buffered.
            m_usedPointer += static_cast<std::size_t>(n);
        } else if (m_expectedLength == n) {
            // Offering the same bytes again would spin forever.
            streamError(kUnreadableStream);
            return;
        }
        // The next length must be valid before the loop goes round again.
        if (!isValidUnitLength(m_expectedLength)) {
            streamError(kUnreadableStream);
            return;
        }
    }
}

// The buffer is left as it is. Once the state is stopped, later calls return early or drop their
// bytes.
void DataConsumer::streamError(const std::string& text) {
    m_cc->showStreamError(text);
    m_cc->setWasExpectingDisconnection(true);
    m_state = DataConsumerStateStopped;
    // Pauses whichever consumer the host reports as top-level, whether this one or another.
    if (DataConsumer* top = m_cc->consumer())
        top->setNeedToWaitForUserInput(true);
}

}  // namespace pellam
