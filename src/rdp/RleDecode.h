// Interleaved RLE (MS-RDPBCGR RLE_BITMAP_STREAM) and raw bitmap decoding, straight into a frame
// buffer. Both take the destination as the bytes from the rectangle's top-left pixel to the end of
// its last row; they write only there and read only the source span given.
//
// Pixel conversion by (destination, source) bytes per pixel:
//   (4, 1) the palette entry (bytes blue, green, red, index) is stored whole;
//   (2, 2) the 16-bit value is stored unchanged;
//   (4, 3) the three bytes (blue, green, red) go to the first three bytes of the pixel.
// Any other pair fails (-1).
#pragma once

#include <cstdint>
#include <span>

using RlePalette = std::span<const uint32_t, 256>;

// Decodes width x height pixels of an RLE stream whose rows are src_row_width pixels long
// (width <= src_row_width); the stream's first row is the rectangle's bottom row. dst_row_bytes
// is the frame buffer's stride. 1 when all rows are complete (bytes left over are ignored), -1 on a
// truncated or malformed stream, a width of 0 or above src_row_width, or a destination span too
// small for the rectangle. Height 0: 1 with nothing written.
int rdpc_bio_rle_decode_in_place(int dst_bpp, int src_bpp, RlePalette palette,
                                 std::span<uint8_t> dst, int dst_row_bytes, int width, int height,
                                 std::span<const uint8_t> src, int src_row_width);

// Copies an uncompressed bottom-up bitmap: source row i (src_row_width pixels long) goes to
// destination row height - 1 - i; the first width pixels of each row are written. -1 when the
// width exceeds src_row_width, the source holds fewer than height rows, or the destination span is
// too small.
int rdpc_bio_rle_copy_bitmap_in_place(int dst_bpp, int src_bpp, RlePalette palette,
                                      std::span<uint8_t> dst, int dst_row_bytes, int width,
                                      int height, std::span<const uint8_t> src, int src_row_width);
