#include "core/bytes/DataConsumer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/bytes/ConsumerHost.h"
#include "core/bytes/ReadStream.h"

namespace pellam {

namespace {

constexpr const char* kUnreadableStream = "The server sent data that cannot be read.";

}  // namespace

DataConsumer::DataConsumer(ConsumerHost* cc) : m_cc(cc) {}

DataConsumer::~DataConsumer() = default;

bool DataConsumer::consumeBytes(const uint8_t*, int) {
    return false;
}
std::size_t DataConsumer::consumeRun(std::span<const uint8_t>) {
    return 0;
}
void DataConsumer::sendPointerEvent(_rfbPointerEventMsg) {}
void DataConsumer::sendKeyEvent(_rfbKeyEventMsg) {}
void DataConsumer::doPostConnectInit() {}

bool DataConsumer::isValidUnitLength(int length) const {
    return length > 0 && static_cast<std::size_t>(length) <= kMaxUnitLength;
}

bool DataConsumer::reserveTail(std::size_t extra) {
    constexpr std::size_t kMaxBacklog = kMaxUnitLength + kReadAhead;
    const std::size_t buffered = m_validDataEnd - m_usedPointer;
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

std::size_t DataConsumer::missingBytes() const {
    const std::size_t buffered = m_validDataEnd - m_usedPointer;
    if (m_place || buffered == 0 || !canConsume() || !isValidUnitLength(m_expectedLength) ||
        buffered >= static_cast<std::size_t>(m_expectedLength))
        return 0;
    return static_cast<std::size_t>(m_expectedLength) - buffered;
}

uint8_t* DataConsumer::placeForNextBytes() {
    if (m_state == DataConsumerStateStopped || !isValidUnitLength(m_expectedLength))
        return nullptr;
    const std::size_t unit = static_cast<std::size_t>(m_expectedLength);
    if (m_place) {
        if (m_placeFilled >= unit)
            return nullptr;  // whole: it waits to be offered, later bytes follow it
        if (placeForUnit() != m_place) {
            streamError(kUnreadableStream);
            return nullptr;
        }
        return m_place;
    }
    const std::size_t buffered = m_validDataEnd - m_usedPointer;
    if (buffered >= unit || needToWaitForUserInput())
        return nullptr;
    uint8_t* place = placeForUnit();
    if (!place)
        return nullptr;
    if (buffered > 0)
        std::memcpy(place, m_data.data() + m_usedPointer, buffered);
    m_usedPointer = 0;
    m_validDataEnd = 0;
    m_place = place;
    m_placeFilled = buffered;
    return place;
}

int DataConsumer::receiveDataOnStream(ReadStream& stream) {
    if (!m_cc->connected() || m_state == DataConsumerStateStopped)
        return -1;
    // The stream is read without asking first whether it has bytes: a read that finds none
    // answers 0, and asking would cost a system call per read.
    long count = 0;
    if (uint8_t* place = placeForNextBytes()) {
        // Only the bytes the unit misses: what follows it goes to the receive buffer.
        const std::size_t missing = static_cast<std::size_t>(m_expectedLength) - m_placeFilled;
        count = stream.read(place + m_placeFilled, missing);
        if (count < 0) {
            didStopConsuming();
            return -1;
        }
        m_placeFilled +=
            static_cast<std::size_t>(std::min<long>(count, static_cast<long>(missing)));
    } else {
        // The current unit plus one read ahead (the read ahead alone while a whole unit waits in
        // its place). Outside a pause the framing loop has left less than a unit, so there is
        // always room; a paused consumer's backlog fills up to it, and once it is full, bytes
        // that keep coming close the connection.
        const std::size_t unit =
            m_place ? 0 : static_cast<std::size_t>(std::max(m_expectedLength, 0));
        const std::size_t bound = unit + kReadAhead;
        const std::size_t buffered = m_validDataEnd - m_usedPointer;
        if (m_state == DataConsumerStateStopped) {
            didStopConsuming();
            return -1;
        }
        if (buffered >= bound || !reserveTail(bound - buffered)) {
            didStopConsuming();
            return stream.hasBytesAvailable() ? -1 : 0;
        }
        const std::size_t readSize = bound - buffered;
        count = stream.read(m_data.data() + m_validDataEnd, readSize);
        if (count < 0) {
            didStopConsuming();
            return -1;
        }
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
    if (data.size() > kMaxUnitLength) {
        streamError(kUnreadableStream);
        return;
    }
    receiveBytes(data.data(), static_cast<int>(data.size()));
}

void DataConsumer::receiveBytes(const uint8_t* bytes, int length) {
    if (m_state == DataConsumerStateStopped)
        return;  // never to be consumed: keeping them would only hold memory
    std::size_t left = length > 0 ? static_cast<std::size_t>(length) : 0;
    while (left > 0) {
        // With nothing buffered, the units are offered straight from the bytes handed over.
        if (m_usedPointer == m_validDataEnd && !m_place) {
            const std::size_t used = offerUnits(bytes, left);
            bytes += used;
            left -= used;
            if (left == 0)
                break;
        }
        // The bytes of a unit that has a place go there; the start of a unit in the receive
        // buffer takes only the bytes it misses. Either is offered as soon as it is whole, so
        // that the bytes after it can be offered where they are.
        std::size_t n = 0;
        if (uint8_t* place = placeForNextBytes()) {
            n = std::min(left, static_cast<std::size_t>(m_expectedLength) - m_placeFilled);
            std::memcpy(place + m_placeFilled, bytes, n);
            m_placeFilled += n;
        } else if (const std::size_t missing = missingBytes(); missing > 0) {
            n = std::min(left, missing);
            if (!reserveTail(n))
                break;
            std::memcpy(m_data.data() + m_validDataEnd, bytes, n);
            m_validDataEnd += n;
        } else {
            break;
        }
        bytes += n;
        left -= n;
        consumeUnits();
    }
    if (m_state == DataConsumerStateStopped) {
        didStopConsuming();
        return;
    }
    // The rest waits in the receive buffer for the bytes its unit misses.
    if (left > 0) {
        if (!reserveTail(left)) {
            streamError(kUnreadableStream);
            didStopConsuming();
            return;
        }
        std::memcpy(m_data.data() + m_validDataEnd, bytes, left);
        m_validDataEnd += left;
    }
    consumeData();
    rewindWhenEmpty();
}

void DataConsumer::consumeData() {
    consumeUnits();
    didStopConsuming();
}

bool DataConsumer::consumePlacedUnit() {
    const int n = m_expectedLength;
    if (!isValidUnitLength(n) || m_placeFilled > static_cast<std::size_t>(n)) {
        streamError(kUnreadableStream);
        return false;
    }
    if (m_placeFilled < static_cast<std::size_t>(n))
        return false;
    uint8_t* place = std::exchange(m_place, nullptr);
    m_placeFilled = 0;
    const bool used = consumeBytes(place, n);
    if (!m_cc->connected() || m_state == DataConsumerStateStopped)
        return false;
    if (!used || !isValidUnitLength(m_expectedLength)) {
        // The bytes left their place: they cannot be offered again.
        streamError(kUnreadableStream);
        return false;
    }
    return true;
}

bool DataConsumer::canConsume() const {
    return m_cc->connected() && m_state != DataConsumerStateStopped && !needToWaitForUserInput();
}

void DataConsumer::consumeUnits() {
    if (m_place && (!canConsume() || !consumePlacedUnit()))
        return;
    m_usedPointer += offerUnits(m_data.data() + m_usedPointer, m_validDataEnd - m_usedPointer);
}

std::size_t DataConsumer::offerUnits(const uint8_t* bytes, std::size_t available) {
    std::size_t used = 0;
    if (!canConsume())
        return used;
    for (;;) {
        const int n = m_expectedLength;
        if (available == used && n <= 0)
            return used;  // nothing to offer yet; the length is judged once bytes wait for it
        if (!isValidUnitLength(n)) {
            streamError(kUnreadableStream);
            return used;
        }
        if (available - used < static_cast<std::size_t>(n))
            return used;
        const std::size_t ran = consumeRun({bytes + used, available - used});
        if (ran > available - used) {
            streamError(kUnreadableStream);  // a run cannot use bytes it was not given
            return used;
        }
        const bool taken = ran > 0 || consumeBytes(bytes + used, n);
        if (!m_cc->connected() || m_state == DataConsumerStateStopped)
            return used;
        if (taken) {
            used += ran > 0 ? ran : static_cast<std::size_t>(n);
        } else if (m_expectedLength == n) {
            // Offering the same bytes again would spin forever.
            streamError(kUnreadableStream);
            return used;
        }
        if (!isValidUnitLength(m_expectedLength)) {
            streamError(kUnreadableStream);
            return used;
        }
        if (needToWaitForUserInput())
            return used;
    }
}

void DataConsumer::streamError(const std::string& text) {
    m_cc->showStreamError(text);
    m_cc->setWasExpectingDisconnection(true);
    m_state = DataConsumerStateStopped;
    m_place = nullptr;
    m_placeFilled = 0;
    if (DataConsumer* top = m_cc->consumer())
        top->setNeedToWaitForUserInput(true);
}

}  // namespace pellam
