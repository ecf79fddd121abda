// The clipboard and sound channel drivers, with the names and options announced for them in the
// client network data.
#include "rdp/RDPStaticChannels.h"

#include "rdp/RDPAudio.h"
#include "rdp/RDPClip.h"

const _rdpc_vchannel_driver rdpclip_drv = {"cliprdr", 0xC0200000, rdpclip_open,
                                           rdpclip_consume_data, rdpclip_close};
const _rdpc_vchannel_driver rdpsnd_drv = {"rdpsnd", 0xC0000000, rdpsnd_open, rdpsnd_consume_data,
                                          rdpsnd_close};
