// A driver table for RDP core tests: records every PDU the core sends, keeps a small frame buffer
// for the update callbacks, and counts what the core drew. Optionally writes the PDUs to a socket.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <unistd.h>

#include "rdp/RDPCore.h"

namespace pellam::test {

struct RdpcTestDriver {
    std::vector<std::vector<uint8_t>> sent;
    int socket = -1;  // when set, every PDU is also written there
    int send_result = 1;
    int width = 800;
    int height = 600;
    int bytes_per_pixel = 4;
    std::vector<uint8_t> frame;
    int updates_begun = 0;
    int updates_ended = 0;
    int rects = 0;
    int draw_rects = 0;

    void resize(int w, int h, int bpp) {
        width = w;
        height = h;
        bytes_per_pixel = bpp;
        frame.assign(static_cast<size_t>(w) * h * bpp, 0);
    }

    static RdpcTestDriver* self(void* ctx) { return static_cast<RdpcTestDriver*>(ctx); }

    static int send(void* ctx, const uint8_t* bytes, int length) {
        RdpcTestDriver* d = self(ctx);
        d->sent.emplace_back(bytes, bytes + length);
        if (d->socket >= 0) {
            int done = 0;
            while (done < length) {
                ssize_t n = ::write(d->socket, bytes + done, static_cast<size_t>(length - done));
                if (n <= 0)
                    return -1;
                done += static_cast<int>(n);
            }
        }
        return d->send_result;
    }
    static void update_begin(void* ctx) { ++self(ctx)->updates_begun; }
    static void get_rect(void* ctx, int x, int y, int, int, uint8_t** address, int* bytes_per_row,
                         int* bpp) {
        RdpcTestDriver* d = self(ctx);
        if (d->frame.empty()) {
            *address = nullptr;
            return;
        }
        *bpp = d->bytes_per_pixel;
        *bytes_per_row = d->width * d->bytes_per_pixel;
        *address = d->frame.data() + static_cast<size_t>(y) * *bytes_per_row + x * *bpp;
    }
    static void update_rect(void* ctx, int, int, int, int) { ++self(ctx)->rects; }
    static void update_end(void* ctx) { ++self(ctx)->updates_ended; }
    static void draw_rect(void* ctx, int, int, int, int, uint32_t) { ++self(ctx)->draw_rects; }
    static void init_audio(void*, void*) {}
    static void play_audio(void*, const _rdpc_playback_packet*) {}
    static void set_audio_volume(void*, float, float) {}
    static void clip_available(void*, void*) {}
    static void clip_settext(void*, const uint16_t*, int) {}

    static const _rdpc_io_driver* table() {
        static const _rdpc_io_driver kTable = {
            send,       update_begin, get_rect,         update_rect,    update_end,  draw_rect,
            init_audio, play_audio,   set_audio_volume, clip_available, clip_settext};
        return &kTable;
    }
};

// Closes the core (freeing the open channels' contexts) before the context goes, as the owner does.
struct RdpcCloser {
    void operator()(_rdpc* ctx) const {
        rdpc_close(ctx);
        delete ctx;
    }
};
using RdpcContext = std::unique_ptr<_rdpc, RdpcCloser>;

// The context is large (64 KB history, 64 KB send buffer): tests keep it on the heap.
inline RdpcContext makeContext(RdpcTestDriver* driver) {
    RdpcContext ctx(new _rdpc);
    rdpc_init(ctx.get());
    ctx->piodrv = RdpcTestDriver::table();
    ctx->piodrv_ctx = driver;
    return ctx;
}

// Writes an ASCII text as UTF-16LE into a context text field.
template <size_t N>
void setUtf16(uint8_t (&field)[N], const char* text) {
    size_t i = 0;
    for (; text[i] != 0 && 2 * i + 3 < N; ++i) {
        field[2 * i] = static_cast<uint8_t>(text[i]);
        field[2 * i + 1] = 0;
    }
}

}  // namespace pellam::test
