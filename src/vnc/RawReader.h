// Raw encoding: the rectangle's pixels row after row. Rows that lie one after another in the frame
// buffer in its own pixel size (a rectangle of its full width) are stored there as they arrive, the
// rest of the rectangle one unit in its place. Other rows come in units of whole rows of about
// kBatchBytes, so that each batch goes to the frame buffer while it is still in the cache and the
// receive buffer never holds a whole large rectangle.
#pragma once

#include <cstddef>

#include "vnc/RectReader.h"

namespace pellam {

class RawReader : public RectReader {
public:
    static constexpr std::size_t kBatchBytes = 65536;

    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;
    uint8_t* placeForUnit() override;

private:
    void expectRows();
    // The frame buffer's bytes of the next `rows` rows when they lie one after another in its
    // pixel size, else null.
    uint8_t* placeOfRows(int rows) const;

    std::size_t m_rowBytes = 0;
    int m_rowsDone = 0;
};

}  // namespace pellam
