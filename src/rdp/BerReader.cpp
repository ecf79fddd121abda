/*
 * Reads BER off a _safe_buffer cursor. ber_get_element checks the tag, then reads the length, then
 * takes that many bytes as a child cursor.
 */
#include "rdp/BerReader.h"

bool ber_get_length(_safe_buffer* s, uint32_t* length) {
    uint8_t first;
    if (!sb_get_u8(s, &first))
        return false;
    if (!(first & 0x80)) {
        *length = first;
        return true;
    }
    // For example, 0x82 0x01 0x00 gives n = 2 and a length of 256, while 0x80 gives n = 0 and is
    // refused.
    const int n = first & 0x7F;
    if (n == 0 || n > 4)
        return false;
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t b;
        if (!sb_get_u8(s, &b))
            return false;
        value = (value << 8) | b;
    }
    *length = value;
    return true;
}

bool ber_get_element(_safe_buffer* s, uint8_t tag, _safe_buffer* contents) {
    uint8_t t;
    uint32_t length;
    return sb_get_u8(s, &t) && t == tag && ber_get_length(s, &length) &&
           sb_get_child(s, length, contents);
}
