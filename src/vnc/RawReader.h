// Raw encoding: the rectangle's pixels row after row, taken in units of whole rows of about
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

private:
    void expectRows();

    std::size_t m_rowBytes = 0;
    int m_rowsDone = 0;
};

}  // namespace pellam
