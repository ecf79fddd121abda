// Stand-ins for the clipboard and sound channel drivers: they announce the channels with their
// real names and options, so the server offers and joins them, and drop whatever arrives on them.
// The clipboard (RDPClip) and sound (RDPSound) drivers replace these records.
#include "rdp/RDPStaticChannels.h"

namespace {

int open_dropping_channel(_rdpc*, int, void** drv_ctx) {
    *drv_ctx = nullptr;
    return 1;
}

int drop_channel_data(void*, const uint8_t*, const uint8_t*, int) {
    return 1;
}

void close_dropping_channel(void*) {}

}  // namespace

const _rdpc_vchannel_driver rdpclip_drv = {"cliprdr", 0xC0200000, open_dropping_channel,
                                           drop_channel_data, close_dropping_channel};
const _rdpc_vchannel_driver rdpsnd_drv = {"rdpsnd", 0xC0000000, open_dropping_channel,
                                          drop_channel_data, close_dropping_channel};
