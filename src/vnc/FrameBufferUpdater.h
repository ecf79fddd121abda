// The client side of the Remote Framebuffer protocol after its handshake: reads the server's
// messages (framebuffer updates, colour-map entries, bell, cut text), hands each rectangle to the
// reader of its encoding, and tells the session what changed. Every server-given length and
// rectangle is checked before it is used; a violation stops the reader with a stream error.
//
// Units of length 0 never reach the framing loop: rectangles, colour maps and cut texts without
// data are finished inside the call that read their header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "core/bytes/DataConsumer.h"
#include "vnc/RectReader.h"

namespace pellam {

class VncHost;

struct _rfbFramebufferUpdateMsg {
    uint8_t type = 0;
    uint8_t pad = 0;
    uint16_t nRects = 0;
};

struct _rfbSetColourMapEntriesMsg {
    uint8_t type = 0;
    uint8_t pad = 0;
    uint16_t firstColour = 0;
    uint16_t nColours = 0;
};

inline constexpr int32_t rfbEncodingRaw = 0;
inline constexpr int32_t rfbEncodingCopyRect = 1;
inline constexpr int32_t rfbEncodingRRE = 2;
inline constexpr int32_t rfbEncodingHextile = 5;
inline constexpr int32_t rfbEncodingPointerPos = -232;
inline constexpr int32_t rfbEncodingMediaKeys = -208;

class FrameBufferUpdater : public DataConsumer {
public:
    explicit FrameBufferUpdater(VncHost* cc);
    ~FrameBufferUpdater() override;

    bool consumeBytes(const uint8_t* bytes, int length) override;
    // Within a rectangle's data, the current reader takes the run of its units that are there.
    std::size_t consumeRun(std::span<const uint8_t> bytes) override;
    // The current reader's place for its unit, with the pixel lock held when it names one.
    uint8_t* placeForUnit() override;
    void handleColorMapEntryData(const uint8_t* bytes);
    bool gotFirstUpdate() const { return m_gotFirstUpdate; }

protected:
    void didStopConsuming() override;

private:
    enum : int {
        StateMessageType = 0,
        StateUpdateHeader = 1,
        StateRectHeader = 2,
        StateRectData = 3,
        StateCutTextHeader = 4,
        StateCutText = 5,
        StateColourHeader = 6,
        StateColourData = 7,
    };

    // Takes the reader for the given encodings; the updater owns it for its whole life, so a
    // reader's state (a zlib stream, the last Hextile colours) runs on from rectangle to rectangle.
    void addReader(std::unique_ptr<RectReader> reader, std::initializer_list<int32_t> encodings);
    RectReader* readerFor(int32_t encoding) const;

    bool readMessageType(uint8_t type);
    void readUpdateHeader(const uint8_t* bytes);
    void readRectHeader(const uint8_t* bytes);
    bool startReader(RectReader* reader);
    // Offers the current reader its unit (none when bytes is null), then follows it.
    bool driveReader(const uint8_t* bytes, int length);
    // After the current reader took bytes (`answer` being its answer): offers it the empty units
    // it asks for, finishes the rectangle when it is done, or takes over the length of its next
    // unit. The reader runs under the frame buffer's pixel lock (holdPixels()), which is let go
    // before the session hears of a finished rectangle.
    bool followReader(bool answer);
    // Takes the pixel lock unless it is held: once for the units of one pass of the framing loop,
    // not per unit.
    void holdPixels();
    void finishRectangle();
    void waitForMessage();
    void readCutTextHeader(const uint8_t* bytes);
    void readColourHeader(const uint8_t* bytes);

    _rfbFramebufferUpdateMsg m_fbum;
    uint32_t m_type = 0;
    int m_rectsLeft = 0;
    _rfbFramebufferUpdateRectHeader m_fburh;
    bool m_gotFirstUpdate = false;
    RectReader* m_rectReader = nullptr;
    _rfbSetColourMapEntriesMsg m_cme;
    VncHost* m_host;
    std::unique_lock<std::mutex> m_pixelLock;
    std::vector<std::unique_ptr<RectReader>> m_readers;
    std::vector<std::pair<int32_t, RectReader*>> m_readerByEncoding;
};

}  // namespace pellam
