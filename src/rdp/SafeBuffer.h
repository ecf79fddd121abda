// The bounded byte cursor of the RDP core. Every parser and writer of the core goes through it.
//
// Failure rule for reads: a read or skip of n bytes that would pass `end` moves the cursor to `end`
// and yields nothing (out-parameters are left untouched), so every later read fails too and the
// caller fails the PDU. Peeks work on a copy of the cursor. Writes check the capacity first
// (`buff_size`) and fail without writing anything when the bytes do not fit.
#pragma once

#include <cstdint>
#include <cstring>

struct _safe_buffer {
    uint8_t* buff;      // the bytes
    int32_t curr;       // read or write position, counted from buff
    int32_t end;        // number of valid bytes
    int32_t buff_size;  // capacity for writing; -1 once a growable buffer was freed
};

// A cursor over len bytes that are already there (reading; decryption works in place).
inline void sb_init_read(_safe_buffer* s, uint8_t* data, int32_t len) {
    *s = {data, 0, len, len};
}

// An empty cursor for writing into a fixed buffer of capacity bytes.
inline void sb_init_write(_safe_buffer* s, uint8_t* buffer, int32_t capacity) {
    *s = {buffer, 0, 0, capacity};
}

// Empties a write cursor before a new PDU is assembled.
inline void sb_reset(_safe_buffer* s) {
    s->curr = s->end = 0;
}

inline int32_t sb_remaining(const _safe_buffer* s) {
    return s->end - s->curr;
}

// The current position as a pointer (for in-place work on bytes already checked by sb_get_ptr).
inline uint8_t* sb_pointer(const _safe_buffer* s) {
    return s->buff + s->curr;
}

// Yields n bytes in place and advances, or fails (nullptr) and moves to end.
inline uint8_t* sb_get_ptr(_safe_buffer* s, uint32_t n) {
    if (static_cast<int64_t>(n) > static_cast<int64_t>(s->end) - s->curr) {
        s->curr = s->end;
        return nullptr;
    }
    uint8_t* p = s->buff + s->curr;
    s->curr += static_cast<int32_t>(n);
    return p;
}

inline bool sb_skip(_safe_buffer* s, uint32_t n) {
    return n == 0 || sb_get_ptr(s, n) != nullptr;
}

inline bool sb_get_bytes(_safe_buffer* s, void* out, uint32_t n) {
    if (n == 0)
        return true;
    const uint8_t* p = sb_get_ptr(s, n);
    if (p == nullptr)
        return false;
    memcpy(out, p, n);
    return true;
}

inline bool sb_get_u8(_safe_buffer* s, uint8_t* v) {
    const uint8_t* p = sb_get_ptr(s, 1);
    if (p == nullptr)
        return false;
    *v = p[0];
    return true;
}

inline bool sb_get_u16le(_safe_buffer* s, uint16_t* v) {
    const uint8_t* p = sb_get_ptr(s, 2);
    if (p == nullptr)
        return false;
    *v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return true;
}

inline bool sb_get_u16be(_safe_buffer* s, uint16_t* v) {
    const uint8_t* p = sb_get_ptr(s, 2);
    if (p == nullptr)
        return false;
    *v = static_cast<uint16_t>((p[0] << 8) | p[1]);
    return true;
}

inline bool sb_get_u32le(_safe_buffer* s, uint32_t* v) {
    const uint8_t* p = sb_get_ptr(s, 4);
    if (p == nullptr)
        return false;
    *v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return true;
}

// The next n bytes as a cursor of their own (a length-prefixed field is parsed from the child, so
// a lying inner length fails that field instead of reading its neighbour).
inline bool sb_get_child(_safe_buffer* s, uint32_t n, _safe_buffer* child) {
    uint8_t* start = s->buff + s->curr;
    if (n != 0 && sb_get_ptr(s, n) == nullptr) {
        sb_init_read(child, s->buff + s->end, 0);  // an empty child: its reads fail too
        return false;
    }
    sb_init_read(child, start, static_cast<int32_t>(n));
    return true;
}

inline bool sb_peek_u16le(const _safe_buffer* s, uint16_t* v) {
    _safe_buffer copy = *s;
    return sb_get_u16le(&copy, v);
}

// Reserves n bytes at the write position and returns them, or nullptr when they do not fit.
inline uint8_t* sb_put_space(_safe_buffer* s, uint32_t n) {
    if (static_cast<int64_t>(n) > static_cast<int64_t>(s->buff_size) - s->curr)
        return nullptr;
    uint8_t* p = s->buff + s->curr;
    s->curr += static_cast<int32_t>(n);
    if (s->curr > s->end)
        s->end = s->curr;
    return p;
}

inline bool sb_put_bytes(_safe_buffer* s, const void* data, uint32_t n) {
    uint8_t* p = sb_put_space(s, n);
    if (p == nullptr)
        return n == 0;
    if (n != 0)
        memcpy(p, data, n);
    return true;
}

inline bool sb_put_zeros(_safe_buffer* s, uint32_t n) {
    uint8_t* p = sb_put_space(s, n);
    if (p == nullptr)
        return n == 0;
    memset(p, 0, n);
    return true;
}

inline bool sb_put_u8(_safe_buffer* s, uint8_t v) {
    return sb_put_bytes(s, &v, 1);
}

inline bool sb_put_u16le(_safe_buffer* s, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return sb_put_bytes(s, b, 2);
}

inline bool sb_put_u16be(_safe_buffer* s, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return sb_put_bytes(s, b, 2);
}

inline bool sb_put_u32le(_safe_buffer* s, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return sb_put_bytes(s, b, 4);
}

// Growable variant: allocates size bytes (buff_size = size); false when the allocation fails.
bool sb_alloc(_safe_buffer* s, int32_t size);
// Frees a growable buffer: wipes it, releases it, buff_size becomes -1.
void sb_free(_safe_buffer* s);
