/*
 * Draws the rectangles of bitmap updates into the frame buffer and stores palette updates. Each
 * rectangle header is parsed and checked against the desktop; the driver's get_rect then supplies
 * the destination memory, the RLE decoder or the bitmap copier fills it from the source bytes
 * using ctx->palette, and update_rect reports it. update_begin and update_end bracket a whole
 * update, and the palette update rewrites the ctx->palette those decoders read.
 */
#include "rdp/RDPBitmapUpdate.h"

#include "rdp/RDPContext.h"
#include "rdp/RleDecode.h"

namespace {

// TS_BITMAP_DATA flags.
constexpr uint16_t kBitmapCompression = 0x0001;
// Either bit says the compressed data starts without its 8-byte header: 0x0400 is the standard's
// NO_BITMAP_COMPRESSION_HDR, 0x0040 the bit this client has always honoured as well.
constexpr uint16_t kNoCompressionHeader = 0x0400 | 0x0040;

// The TS_BITMAP_DATA fields before the bitmap bytes, in wire order.
struct BitmapRect {
    uint16_t destLeft, destTop, destRight, destBottom, width, height, bitsPerPixel, flags,
        bitmapLength;
};

bool read_rect(_safe_buffer* s, BitmapRect* r) {
    return sb_get_u16le(s, &r->destLeft) && sb_get_u16le(s, &r->destTop) &&
           sb_get_u16le(s, &r->destRight) && sb_get_u16le(s, &r->destBottom) &&
           sb_get_u16le(s, &r->width) && sb_get_u16le(s, &r->height) &&
           sb_get_u16le(s, &r->bitsPerPixel) && sb_get_u16le(s, &r->flags) &&
           sb_get_u16le(s, &r->bitmapLength);
}

// Bytes per source pixel for the depths a server may send in a bitmap update; 0 for the rest
// (32 bits among them: the client never offers it).
int source_bytes_per_pixel(int bits_per_pixel) {
    switch (bits_per_pixel) {
    case 8:
        return 1;
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    default:
        return 0;
    }
}

// Draws one rectangle; -1 on a malformed one, the decoder's negative code when it fails, otherwise
// 1.
int process_rect(_rdpc* ctx, _safe_buffer* s) {
    BitmapRect r;
    if (!read_rect(s, &r))
        return -1;
    const int src_bpp = source_bytes_per_pixel(r.bitsPerPixel);
    if (src_bpp == 0)
        return -1;
    const bool compressed = r.flags & kBitmapCompression;
    uint16_t data_length = r.bitmapLength;
    int row_width = r.width;
    // The 8-byte compression header gives the compressed length and the source row length in
    // bytes: a scan width of 192 at 24 bits gives rows of 64 pixels.
    if (compressed && !(r.flags & kNoCompressionHeader)) {
        uint16_t first_row_size, main_body_size, scan_width, uncompressed_size;
        if (!sb_get_u16le(s, &first_row_size) || !sb_get_u16le(s, &main_body_size) ||
            !sb_get_u16le(s, &scan_width) || !sb_get_u16le(s, &uncompressed_size))
            return -1;
        data_length = main_body_size;
        row_width = scan_width / src_bpp;
    }
    // Source rows must be a multiple of four pixels; without the compression header the row length
    // is the rectangle's width field.
    if (row_width % 4 != 0)
        return -1;
    const uint8_t* data = sb_get_ptr(s, data_length);
    if (data == nullptr)
        return -1;

    // Every write stays inside the desktop, which the frame buffer covers.
    const int x = r.destLeft, y = r.destTop;
    // The drawn width comes from the destination rectangle and the source rows only set the stride
    // of the source; destRight below destLeft gives w <= 0 and fails.
    const int w = r.destRight - r.destLeft + 1;
    const int h = r.height;
    if (h != r.destBottom - r.destTop + 1 || w <= 0 || int64_t(x) + w > ctx->desktopWidth ||
        int64_t(y) + h > ctx->desktopHeight)
        return -1;
    // h is 0 only when destBottom is one less than destTop.
    if (h == 0)
        return 1;  // nothing to draw or to report

    uint8_t* address = nullptr;
    int stride = 0, dst_bpp = 0;
    ctx->piodrv->get_rect(ctx->piodrv_ctx, x, y, w, h, &address, &stride, &dst_bpp);
    if (address == nullptr || stride <= 0)
        return -1;
    // The last row needs only w pixels, not a whole stride: with w = 64, h = 64, stride 4096 and 4
    // bytes per pixel, 63 * 4096 + 256 = 258,304 bytes.
    const std::span<uint8_t> dst(address, size_t(h - 1) * size_t(stride) + size_t(w) * size_t(dst_bpp));
    const std::span<const uint8_t> src(data, data_length);
    const int rc = compressed ? rdpc_bio_rle_decode_in_place(dst_bpp, src_bpp, ctx->palette, dst,
                                                             stride, w, h, src, row_width)
                              : rdpc_bio_rle_copy_bitmap_in_place(dst_bpp, src_bpp, ctx->palette,
                                                                  dst, stride, w, h, src, row_width);
    if (rc < 0)
        return rc;
    ctx->piodrv->update_rect(ctx->piodrv_ctx, x, y, w, h);
    return 1;
}

} // namespace

int rdpc_bio_process_bitmap_update(_rdpc* ctx) {
    _safe_buffer* s = &ctx->recv;
    uint16_t count;
    if (!sb_get_u16le(s, &count))
        return -1;
    ctx->piodrv->update_begin(ctx->piodrv_ctx);
    // A failing rectangle returns at once, leaving the rest of the update unread.
    for (int i = 0; i < count; ++i) {
        const int rc = process_rect(ctx, s);
        if (rc < 0)
            return rc;
    }
    ctx->piodrv->update_end(ctx->piodrv_ctx);
    return 1;
}

int rdpc_bio_process_palette_update(_rdpc* ctx) {
    _safe_buffer* s = &ctx->recv;
    uint16_t pad;
    uint32_t number_colors;
    // Only a full 256-colour palette is taken.
    if (!sb_get_u16le(s, &pad) || !sb_get_u32le(s, &number_colors) || number_colors != 256)
        return -1;
    const uint8_t* entries = sb_get_ptr(s, 256 * 3);
    if (entries == nullptr)
        return -1;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t* e = entries + i * 3;  // red, green, blue
        // Each entry keeps its index in the top byte above red, green and blue: index 5 with 0x10,
        // 0x20, 0x30 gives 0x05102030.
        ctx->palette[i] = (i << 24) | (uint32_t(e[0]) << 16) | (uint32_t(e[1]) << 8) | e[2];
    }
    return 1;
}
