#include "rdp/ALawDecode.h"

int16_t alaw_to_linear(uint8_t a_law) {
    const int a = a_law ^ 0x55;  // even bits are inverted on the line
    const int segment = (a & 0x70) >> 4;
    int magnitude = ((a & 0x0F) << 4) + 8;  // the middle of the quantisation step
    if (segment != 0)
        magnitude = (magnitude + 0x100) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

int decode_alaw(std::span<const uint8_t> in, std::span<int16_t> out) {
    if (out.size() < in.size())
        return 0;
    for (size_t i = 0; i < in.size(); ++i) out[i] = alaw_to_linear(in[i]);
    return static_cast<int>(in.size());
}
