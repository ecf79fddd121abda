/*
 * Gives a cursor heap bytes that sb_free wipes before releasing them; a buff_size of -1 marks the
 * cursor freed, so a second sb_free returns at once.
 */
#include "rdp/SafeBuffer.h"

#include <cstdlib>

#include <openssl/crypto.h>

bool sb_alloc(_safe_buffer* s, int32_t size) {
    // A size of 0 or less fails, and *s is left untouched.
    uint8_t* p = size > 0 ? static_cast<uint8_t*>(malloc(static_cast<size_t>(size))) : nullptr;
    if (p == nullptr)
        return false;
    *s = {p, 0, 0, size};
    return true;
}

void sb_free(_safe_buffer* s) {
    if (s->buff_size < 0)
        return;  // already freed
    if (s->buff != nullptr)
        OPENSSL_cleanse(s->buff, static_cast<size_t>(s->buff_size));
    free(s->buff);
    s->buff = nullptr;
    s->curr = s->end = 0;
    s->buff_size = -1;
}
