// The bitmap and palette updates of the share layer: rectangles decoded from the receive cursor
// into the frame buffer through the driver, and the 8-bit palette kept in the context.
#pragma once

struct _rdpc;

// The receive cursor stands after the updateType of a bitmap update (TS_UPDATE_BITMAP_DATA).
// Every rectangle goes through the driver's get_rect / update_rect, bracketed by update_begin and
// update_end. 1, or -1 on a malformed update; rectangles drawn before a failing one stay.
int rdpc_bio_process_bitmap_update(_rdpc* ctx);

// The receive cursor stands after the updateType of a palette update: pad, numberColors (256) and
// 256 red-green-blue entries, stored into ctx->palette. 1 or -1.
int rdpc_bio_process_palette_update(_rdpc* ctx);
