// A byte stream that a consumer reads by itself: the TCP connection implements it over its socket.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellam {

class ReadStream {
public:
    virtual ~ReadStream() = default;

    virtual bool hasBytesAvailable() = 0;
    // Reads at most maxLength bytes into buffer; answers the count read (0 when none is waiting)
    // or a negative value when the read failed.
    virtual long read(uint8_t* buffer, std::size_t maxLength) = 0;
};

}  // namespace pellam
