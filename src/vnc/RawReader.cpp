/*
 * Decodes a raw rectangle in units of whole rows, with m_rowBytes and m_rowsDone shared by every
 * step. initReader() sets the row size and the first unit; expectRows() picks how many rows the
 * next unit holds. placeForUnit() offers the frame buffer itself as the unit's destination when
 * those rows lie back to back there. consumeBytes() copies a unit that arrived elsewhere, counts
 * its rows, and either asks for the next unit or finishes the rectangle.
 */
#include "vnc/RawReader.h"

#include <algorithm>

#include "core/bytes/FrameBuffer.h"

namespace pellam {

RectReader* RawReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    RectReader::initReader(header);
    m_rowBytes =
        std::size_t{header.r.w} * static_cast<std::size_t>(frameBuffer().serverBytesPerPixel());
    m_rowsDone = 0;
    expectRows();
    return this;
}

void RawReader::expectRows() {
    const std::size_t left = static_cast<std::size_t>(fburh().r.h - m_rowsDone);
    if (m_rowBytes == 0 || left == 0) {
        setExpectedLength(0);  // nothing to read: an empty unit ends the rectangle
        return;
    }
    // Contiguous rows take the whole rest in one unit; otherwise whole rows near kBatchBytes. For
    // example, 100 pixels of 4 bytes give 400-byte rows and 65536 / 400 = 163 rows, cut to the
    // rows left; a row over 64 KiB still gets 1.
    const std::size_t rows =
        placeOfRows(1) ? left : std::clamp<std::size_t>(kBatchBytes / m_rowBytes, 1, left);
    setUnitLength(rows * m_rowBytes);
}

uint8_t* RawReader::placeOfRows(int rows) const {
    // Rows are back to back only when a row fills the whole stride; rectPixels() also refuses a
    // server pixel size unlike the session's.
    if (m_rowBytes != rowStride())
        return nullptr;
    const _rfbRectangle& r = fburh().r;
    return rectPixels(
        {r.x, static_cast<uint16_t>(r.y + m_rowsDone), r.w, static_cast<uint16_t>(rows)},
        frameBuffer().serverBytesPerPixel());
}

uint8_t* RawReader::placeForUnit() {
    if (state() == RectReaderStateDone || state() == DataConsumerStateStopped || m_rowBytes == 0)
        return nullptr;
    // The unit's row count comes from its length, which expectRows() set to whole rows.
    return placeOfRows(static_cast<int>(static_cast<std::size_t>(expectedLength()) / m_rowBytes));
}

bool RawReader::consumeBytes(const uint8_t* bytes, int length) {
    const _rfbRectangle& r = fburh().r;
    // With no bytes per row, the empty unit accounts for every row at once.
    const int rows =
        m_rowBytes == 0 ? r.h : static_cast<int>(static_cast<std::size_t>(length) / m_rowBytes);
    const _rfbRectangle batch{r.x, static_cast<uint16_t>(r.y + m_rowsDone), r.w,
                              static_cast<uint16_t>(rows)};
    // A unit that was received straight into its place is already written and is not copied.
    const bool inPlace = bytes == placeOfRows(rows);
    if (!inPlace && !getRectFromBuffer({bytes, static_cast<std::size_t>(length)}, batch)) {
        streamError("Rectangle outside the frame buffer");
        // Answers true even on error, because consumeRun() counts every offered unit as used.
        return true;
    }
    m_rowsDone += rows;
    if (m_rowsDone >= r.h) {
        finishRectangle();
        return true;
    }
    expectRows();
    return true;
}

}  // namespace pellam
