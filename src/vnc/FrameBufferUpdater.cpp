/*
 * Runs the state machine for server messages. Each state names the unit that is expected next, and
 * its handler parses the unit, checks it, and sets the next state and unit length. Rectangle data
 * goes to the reader registered for its encoding. driveReader and followReader run that reader
 * under the frame buffer's pixel lock, and the lock is let go once the reader finishes or
 * consuming stops. finishRectangle counts down the rectangles of an update, reports each one to
 * the host, and reports the first finished update once.
 */
#include "vnc/FrameBufferUpdater.h"

#include <string>

#include "core/bytes/FrameBuffer.h"
#include "vnc/CopyRectReader.h"
#include "vnc/HextileReader.h"
#include "vnc/RawReader.h"
#include "vnc/RichCursorReader.h"
#include "vnc/RreReader.h"
#include "vnc/TightReader.h"
#include "vnc/VncHost.h"
#include "vnc/ZlibHexReader.h"
#include "vnc/ZlibReader.h"
#include "vnc/ZrleReader.h"

namespace pellam {

namespace {

constexpr const char* kUnknownMessage = "Unknown server message";
constexpr const char* kUnknownEncoding = "Unknown encoding";
constexpr const char* kOutside = "Rectangle outside the frame buffer";
constexpr const char* kBadFormat = "Unsupported pixel format";
constexpr const char* kColoursOutside = "Colour map entries out of range";
constexpr const char* kTooLong = "Message too long";
constexpr const char* kReaderStuck = "Rectangle data cannot be read";

// Multi-byte fields arrive big-endian; for example, bytes 0x01 0x02 give 258.
uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Rectangles and colour maps both need a valid frame buffer of 8, 16 or 32 bits per pixel; a null
// frame buffer is refused.
bool isUsable(const FrameBuffer* fb) {
    if (!fb || !fb->isValid())
        return false;
    const int bpp = fb->sim().format.bitsPerPixel;
    return bpp == 8 || bpp == 16 || bpp == 32;
}

}  // namespace

// RichCursorReader is registered for two encodings, so both map to one reader object.
FrameBufferUpdater::FrameBufferUpdater(VncHost* cc) : DataConsumer(cc), m_host(cc) {
    setExpectedLength(1);
    setState(StateMessageType);
    addReader(std::make_unique<RawReader>(cc), {rfbEncodingRaw});
    addReader(std::make_unique<CopyRectReader>(cc), {rfbEncodingCopyRect});
    addReader(std::make_unique<RreReader>(cc), {rfbEncodingRRE});
    addReader(std::make_unique<HextileReader>(cc), {rfbEncodingHextile});
    addReader(std::make_unique<RichCursorReader>(cc), {rfbEncodingRichCursor, rfbEncodingXCursor});
    addReader(std::make_unique<ZlibReader>(cc), {rfbEncodingZlib});
    addReader(std::make_unique<ZlibHexReader>(cc), {rfbEncodingZlibHex});
    addReader(std::make_unique<ZrleReader>(cc), {rfbEncodingZRLE});
    addReader(std::make_unique<TightReader>(cc), {rfbEncodingTight});
}

FrameBufferUpdater::~FrameBufferUpdater() = default;

void FrameBufferUpdater::addReader(std::unique_ptr<RectReader> reader,
                                   std::initializer_list<int32_t> encodings) {
    // Each encoding keeps a non-owning pointer; the unique_ptr is moved into m_readers only after
    // the loop, while reader.get() is still valid.
    for (int32_t encoding : encodings) m_readerByEncoding.emplace_back(encoding, reader.get());
    m_readers.push_back(std::move(reader));
}

// Searches in registration order and returns the first match; an encoding that was never
// registered gives null.
RectReader* FrameBufferUpdater::readerFor(int32_t encoding) const {
    for (const auto& [e, reader] : m_readerByEncoding)
        if (e == encoding)
            return reader;
    return nullptr;
}

// Each state handles a unit of the length the previous step set. A false answer from
// readMessageType means the type byte is offered again as the first byte of the header. An unknown
// state answers false.
bool FrameBufferUpdater::consumeBytes(const uint8_t* bytes, int length) {
    switch (state()) {
        case StateMessageType:
            return readMessageType(bytes[0]);
        case StateUpdateHeader:
            readUpdateHeader(bytes);
            return true;
        case StateRectHeader:
            readRectHeader(bytes);
            return true;
        case StateRectData:
            return driveReader(bytes, length);
        case StateCutTextHeader:
            readCutTextHeader(bytes);
            return true;
        case StateCutText:
            // The whole text arrives as one unit, whose length readCutTextHeader took from the
            // header and capped at kMaxUnitLength.
            m_host->copyText(std::string(reinterpret_cast<const char*>(bytes),
                                         static_cast<std::size_t>(length)));
            waitForMessage();
            return true;
        case StateColourHeader:
            readColourHeader(bytes);
            return true;
        case StateColourData:
            handleColorMapEntryData(bytes);
            waitForMessage();
            return true;
        default:
            return false;
    }
}

// The lock is taken only when the reader names a place, so a pass that writes no pixels does not
// lock.
uint8_t* FrameBufferUpdater::placeForUnit() {
    if (state() != StateRectData || !m_rectReader)
        return nullptr;
    uint8_t* place = m_rectReader->placeForUnit();
    if (place && !m_pixelLock.owns_lock())
        m_pixelLock = m_host->frameBuffer()->lockPixels();
    return place;
}

// The type byte of an update, a colour map or a cut text is read again as the first byte of the
// message's header, so those answer false with the header's length.
bool FrameBufferUpdater::readMessageType(uint8_t type) {
    // The type is kept before dispatch. The headers, which include the type byte, are 4 bytes for
    // an update (type, pad, nRects), 6 for colours and 8 for cut text. A bell is consumed alone
    // and stays in StateMessageType.
    m_type = type;
    switch (type) {
        case 0:
            setExpectedLength(4);
            setState(StateUpdateHeader);
            return false;
        case 1:
            setExpectedLength(6);
            setState(StateColourHeader);
            return false;
        case 2:
            return true;  // Bell
        case 3:
            setExpectedLength(8);
            setState(StateCutTextHeader);
            return false;
        default:
            streamError(kUnknownMessage);
            return true;
    }
}

void FrameBufferUpdater::waitForMessage() {
    setState(StateMessageType);
    setExpectedLength(1);
}

// An update with no rectangles goes back to waiting without reaching finishRectangle, so neither
// finishedReceivingUpdate nor gotFirstUpdate is called for it.
void FrameBufferUpdater::readUpdateHeader(const uint8_t* bytes) {
    m_fbum = {bytes[0], bytes[1], u16(bytes + 2)};
    m_rectsLeft = m_fbum.nRects;
    if (m_rectsLeft == 0) {
        waitForMessage();
        return;
    }
    setState(StateRectHeader);
    setExpectedLength(12);
}

void FrameBufferUpdater::readRectHeader(const uint8_t* bytes) {
    // Reads x, y, w and h as u16 and the encoding as u32, which is then taken as signed so
    // pseudo-encodings come out negative.
    m_fburh.r = {u16(bytes), u16(bytes + 2), u16(bytes + 4), u16(bytes + 6)};
    m_fburh.encoding = u32(bytes + 8);
    const auto encoding = static_cast<int32_t>(m_fburh.encoding);
    // Cleared first, so an error path below leaves no reader from the previous rectangle in place.
    m_rectReader = nullptr;
    // The cursor position and the media-keys flag carry no data, so these rectangles finish within
    // the header's call.
    if (encoding == rfbEncodingPointerPos) {
        m_host->setCursorLocation(m_fburh.r.x, m_fburh.r.y);
        finishRectangle();
        return;
    }
    if (encoding == rfbEncodingMediaKeys) {
        m_host->setSupportsMediaKeys();
        finishRectangle();
        return;
    }
    RectReader* reader = readerFor(encoding);
    if (!reader) {
        streamError(kUnknownEncoding);
        return;
    }
    FrameBuffer* fb = m_host->frameBuffer();
    if (!isUsable(fb)) {
        streamError(kBadFormat);
        return;
    }
    // Pseudo-encodings (negative) carry a shape or a position, not pixels of the frame buffer.
    if (encoding >= 0 && (int{m_fburh.r.x} + m_fburh.r.w > fb->width() ||
                          int{m_fburh.r.y} + m_fburh.r.h > fb->height())) {
        // For example, in a frame buffer 1024 wide, x 1000 with w 30 reaches 1030 and is refused,
        // while x 994 with w 30 ends exactly at the edge and passes.
        streamError(kOutside);
        return;
    }
    startReader(reader);
}

bool FrameBufferUpdater::startReader(RectReader* reader) {
    // Driving with no bytes lets a reader that needs no data, or only empty units, finish inside
    // the header's call; readRectHeader ignores the answer.
    m_rectReader = reader->initReader(m_fburh);
    setState(StateRectData);
    return driveReader(nullptr, 0);
}

std::size_t FrameBufferUpdater::consumeRun(std::span<const uint8_t> bytes) {
    if (state() != StateRectData)
        return 0;
    holdPixels();
    // A nonzero run goes through followReader, so a run that completes the rectangle finishes it
    // at once.
    const std::size_t ran = m_rectReader->consumeRun(bytes);
    if (ran > 0)
        followReader(true);
    return ran;
}

void FrameBufferUpdater::holdPixels() {
    if (!m_pixelLock.owns_lock())
        m_pixelLock = m_host->frameBuffer()->lockPixels();
}

bool FrameBufferUpdater::driveReader(const uint8_t* bytes, int length) {
    holdPixels();
    // A null unit, or a reader that is already finished, is not offered bytes, and the answer is
    // then true.
    const bool answer =
        bytes && !m_rectReader->isFinished() ? m_rectReader->consumeBytes(bytes, length) : true;
    return followReader(answer);
}

bool FrameBufferUpdater::followReader(bool answer) {
    // A non-null pointer for the empty units that a reader asks for.
    static const uint8_t kNoBytes[1] = {};
    RectReader* reader = m_rectReader;
    // Empty units are fed until the reader asks for bytes or finishes. A reader that takes an
    // empty unit without finishing or changing state, and still asks for nothing, gets a stream
    // error.
    while (!reader->isFinished() && reader->expectedLength() == 0) {
        const int before = reader->state();
        reader->consumeBytes(kNoBytes, 0);
        if (!reader->isFinished() && reader->state() == before && reader->expectedLength() == 0)
            reader->streamError(kReaderStuck);
    }
    // The lock is released before finishRectangle, so the host hears of the rectangle without the
    // pixel lock held.
    if (reader->isFinished())
        m_pixelLock = {};
    if (reader->state() == DataConsumerStateStopped) {
        setState(DataConsumerStateStopped);
        return true;
    }
    if (reader->state() == RectReaderStateDone) {
        finishRectangle();
        return true;
    }
    // Otherwise the updater's next unit takes the length the reader asked for.
    setExpectedLength(reader->expectedLength());
    return answer;
}

void FrameBufferUpdater::didStopConsuming() {
    m_pixelLock = {};
}

// Every rectangle, pseudo-encodings included, counts down m_rectsLeft. For example, nRects 3
// returns to StateRectHeader twice, and the third call ends the update. Views are updated only
// while the host is connected.
void FrameBufferUpdater::finishRectangle() {
    if (m_host->connected())
        m_host->updateScreenViewsWithRect(m_fburh.r);
    if (--m_rectsLeft > 0) {
        setState(StateRectHeader);
        setExpectedLength(12);
        return;
    }
    waitForMessage();
    m_host->finishedReceivingUpdate();
    if (!m_gotFirstUpdate) {
        m_gotFirstUpdate = true;
        m_host->gotFirstUpdate();
    }
}

void FrameBufferUpdater::readCutTextHeader(const uint8_t* bytes) {
    // The length sits at offset 4, after the type and three padding bytes. Empty text is passed on
    // at once, since a unit of length 0 is never requested.
    const uint32_t length = u32(bytes + 4);
    if (length == 0) {
        m_host->copyText({});
        waitForMessage();
        return;
    }
    if (length > DataConsumer::kMaxUnitLength) {
        streamError(kTooLong);
        return;
    }
    setState(StateCutText);
    setExpectedLength(static_cast<int>(length));
}

void FrameBufferUpdater::readColourHeader(const uint8_t* bytes) {
    m_cme = {bytes[0], bytes[1], u16(bytes + 2), u16(bytes + 4)};
    // The first colour plus the count may reach 256 but not pass it; for example, a first colour
    // of 250 with 6 colours fits, and with 7 it is refused.
    if (int{m_cme.firstColour} + m_cme.nColours > 256) {
        streamError(kColoursOutside);
        return;
    }
    if (!isUsable(m_host->frameBuffer())) {
        streamError(kBadFormat);
        return;
    }
    if (m_cme.nColours == 0) {
        waitForMessage();
        return;
    }
    setState(StateColourData);
    // Each colour is three u16 values, which makes six bytes.
    setExpectedLength(6 * m_cme.nColours);
}

// Packs the high bytes of red, green and blue at shifts of 2*bits, bits and 0. For example, with 8
// bits, 0x12, 0x34 and 0x56 give 0x123456. The caller, not this method, returns the state to
// waiting.
void FrameBufferUpdater::handleColorMapEntryData(const uint8_t* bytes) {
    FrameBuffer* fb = m_host->frameBuffer();
    auto table = fb->colorMapTable();
    const int bits = fb->clientBitsPerComponent();
    for (int k = 0; k < m_cme.nColours; ++k) {
        const uint8_t* entry = bytes + 6 * k;  // red, green, blue as u16: the high bytes count
        table[static_cast<std::size_t>(m_cme.firstColour + k)] =
            static_cast<uint32_t>(entry[0]) << (2 * bits) |
            static_cast<uint32_t>(entry[2]) << bits | entry[4];
    }
}

}  // namespace pellam
