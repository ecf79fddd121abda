#include "rdp/DrawingOrders.h"

#include "rdp/RDPContext.h"

namespace {

// controlFlags of a drawing order (MS-RDPEGDI).
constexpr uint8_t kStandard = 0x01;
constexpr uint8_t kSecondary = 0x02;
constexpr uint8_t kBounds = 0x04;
constexpr uint8_t kTypeChange = 0x08;
constexpr uint8_t kDeltaCoordinates = 0x10;
constexpr uint8_t kZeroBoundsDeltas = 0x20;

constexpr uint8_t kOrderDstBlt = 0;
constexpr uint8_t kOrderPatBlt = 1;
constexpr uint8_t kOrderOpaqueRect = 10;
constexpr int kOrderTypes = 32;

// Number of fields of each primary order type; only the parsed ones are non-zero.
constexpr uint8_t OrderFieldsCount[kOrderTypes] = {5, 12, 0, 0, 0, 0, 0, 0, 0, 0, 7};

bool read_i16(_safe_buffer* s, int16_t* v) {
    uint16_t u;
    if (!sb_get_u16le(s, &u))
        return false;
    *v = int16_t(u);
    return true;
}

bool read_i8(_safe_buffer* s, int8_t* v) {
    uint8_t u;
    if (!sb_get_u8(s, &u))
        return false;
    *v = int8_t(u);
    return true;
}

// A coordinate field: an absolute 16-bit value, or an 8-bit delta from the stored one.
bool read_coord(_safe_buffer* s, bool delta, int16_t* v) {
    if (!delta)
        return read_i16(s, v);
    int8_t d;
    if (!read_i8(s, &d))
        return false;
    *v = int16_t(*v + d);
    return true;
}

// TS_BOUNDS: a byte saying, per edge, whether an absolute value or a delta follows.
bool read_bounds(_safe_buffer* s, _order_state* st) {
    uint8_t flags;
    if (!sb_get_u8(s, &flags))
        return false;
    int16_t* edges[4] = {&st->bounds_left, &st->bounds_top, &st->bounds_right, &st->bounds_bottom};
    for (int i = 0; i < 4; ++i) {
        if (flags & (0x01 << i)) {
            if (!read_i16(s, edges[i]))
                return false;
        } else if (flags & (0x10 << i)) {
            if (!read_coord(s, true, edges[i]))
                return false;
        }
    }
    return true;
}

// The four coordinate fields every parsed order starts with, as far as they are present.
bool read_rect_fields(_safe_buffer* s, uint32_t fields, bool delta, int16_t* x, int16_t* y,
                      int16_t* w, int16_t* h) {
    int16_t* coords[4] = {x, y, w, h};
    for (int i = 0; i < 4; ++i)
        if ((fields & (1u << i)) && !read_coord(s, delta, coords[i]))
            return false;
    return true;
}

bool read_u8_field(_safe_buffer* s, uint32_t fields, int index, uint8_t* v) {
    return !(fields & (1u << index)) || sb_get_u8(s, v);
}

bool read_bytes_field(_safe_buffer* s, uint32_t fields, int index, uint8_t* v, uint32_t n) {
    return !(fields & (1u << index)) || sb_get_bytes(s, v, n);
}

int parse_patblt(_safe_buffer* s, uint32_t fields, bool delta, _order_state* st) {
    auto& o = st->patblt;
    if (!read_rect_fields(s, fields, delta, &o.x, &o.y, &o.w, &o.h) ||
        !read_u8_field(s, fields, 4, &o.rop) || !read_bytes_field(s, fields, 5, o.back, 3) ||
        !read_bytes_field(s, fields, 6, o.fore, 3) ||
        !read_u8_field(s, fields, 7, &o.brush_org_x) ||
        !read_u8_field(s, fields, 8, &o.brush_org_y) ||
        !read_u8_field(s, fields, 9, &o.brush_style) ||
        !read_u8_field(s, fields, 10, &o.brush_hatch) ||
        !read_bytes_field(s, fields, 11, o.brush_extra, sizeof o.brush_extra))
        return -1;
    // Solid and empty brushes are accepted and not drawn; patterned ones are not supported.
    const bool plain = (o.brush_style == 0 || (o.brush_style & 1)) && o.brush_hatch == 0;
    return plain ? 1 : -1;
}

int parse_opaquerect(_rdpc* ctx, _safe_buffer* s, uint32_t fields, bool delta, _order_state* st) {
    auto& o = st->opaquerect;
    if (!read_rect_fields(s, fields, delta, &o.x, &o.y, &o.w, &o.h) ||
        !read_u8_field(s, fields, 4, &o.red) || !read_u8_field(s, fields, 5, &o.green) ||
        !read_u8_field(s, fields, 6, &o.blue))
        return -1;
    const uint32_t colour = o.blue | (uint32_t(o.green) << 8) | (uint32_t(o.red) << 16);
    ctx->piodrv->draw_rect(ctx->piodrv_ctx, o.x, o.y, o.w, o.h, colour);
    return 1;
}

// A secondary order is skipped whole: its header says how long it is.
int skip_secondary_order(_safe_buffer* s) {
    uint16_t order_length, extra_flags;
    uint8_t order_type;
    if (!sb_get_u16le(s, &order_length) || !sb_get_u16le(s, &extra_flags) ||
        !sb_get_u8(s, &order_type) || order_length <= 4)
        return -1;
    // orderLength counts the order minus 13 bytes; 6 of those were the header just read.
    return sb_skip(s, uint32_t(order_length) + 7) ? 1 : -1;
}

} // namespace

int rdpc_bio_parse_primary_order(_rdpc* ctx, uint8_t control_flags, _order_state* state) {
    _safe_buffer* s = &ctx->recv;
    if (control_flags & kTypeChange) {
        uint8_t type;
        if (!sb_get_u8(s, &type) || type >= kOrderTypes)
            return -1;
        state->order_type = type;
    }
    const int field_bytes =
        (OrderFieldsCount[state->order_type] + 7) / 8 - ((control_flags >> 6) & 0x03);
    uint32_t fields = 0;
    for (int i = 0; i < field_bytes; ++i) {
        uint8_t b;
        if (!sb_get_u8(s, &b))
            return -1;
        fields |= uint32_t(b) << (8 * i);
    }
    if ((control_flags & kBounds) && !(control_flags & kZeroBoundsDeltas) && !read_bounds(s, state))
        return -1;
    const bool delta = control_flags & kDeltaCoordinates;
    switch (state->order_type) {
    case kOrderPatBlt:
        return parse_patblt(s, fields, delta, state);
    case kOrderOpaqueRect:
        return parse_opaquerect(ctx, s, fields, delta, state);
    case kOrderDstBlt:
    default:
        return -1;  // never announced by this client
    }
}

int rdpc_bio_process_order_update(_rdpc* ctx) {
    _safe_buffer* s = &ctx->recv;
    uint16_t pad1, number_orders, pad2;
    if (!sb_get_u16le(s, &pad1) || !sb_get_u16le(s, &number_orders) || !sb_get_u16le(s, &pad2))
        return -1;
    _order_state state;
    for (int i = 0; i < number_orders; ++i) {
        uint8_t control_flags;
        if (!sb_get_u8(s, &control_flags))
            return -1;
        int rc = 1;
        switch (control_flags & (kStandard | kSecondary)) {
        case kStandard:
            rc = rdpc_bio_parse_primary_order(ctx, control_flags, &state);
            break;
        case kStandard | kSecondary:
            rc = skip_secondary_order(s);
            break;
        case kSecondary:
            break;  // alternate secondary order: only its control byte is taken
        default:
            rc = -1;
        }
        if (rc < 0)
            return rc;
    }
    return 1;
}
