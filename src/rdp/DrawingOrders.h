// Slow-path drawing orders (MS-RDPEGDI). The client announces no order support, so a conforming
// server sends none; the parser accepts PATBLT with a solid brush, draws OPAQUERECT through the
// driver, skips secondary orders and fails everything else.
#pragma once

#include <cstdint>

struct _rdpc;

// The state of one order update: the current primary order type, the bounds and the last fields
// of each supported order. Made fresh for every order update.
struct _order_state {
    uint8_t order_type = 1;  // PATBLT
    int16_t bounds_left = 0, bounds_top = 0, bounds_right = 0, bounds_bottom = 0;
    struct {
        int16_t x = 0, y = 0, w = 0, h = 0;
        uint8_t rop = 0;
    } dstblt;
    struct {
        int16_t x = 0, y = 0, w = 0, h = 0;
        uint8_t rop = 0;
        uint8_t back[3] = {}, fore[3] = {};
        uint8_t brush_org_x = 0, brush_org_y = 0, brush_style = 0, brush_hatch = 0;
        uint8_t brush_extra[7] = {};
    } patblt;
    struct {
        int16_t x = 0, y = 0, w = 0, h = 0;
        uint8_t red = 0, green = 0, blue = 0;
    } opaquerect;
};

// The receive cursor stands after the updateType of an order update. 1 or -1.
int rdpc_bio_process_order_update(_rdpc* ctx);

// One primary order whose controlFlags byte was just read from ctx->recv. 1 or -1.
int rdpc_bio_parse_primary_order(_rdpc* ctx, uint8_t control_flags, _order_state* state);
