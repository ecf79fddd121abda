// The static channel drivers the core registers before the connection request: "cliprdr" always,
// "rdpsnd" (after "rdpdr") when sound plays on the device.
#pragma once

#include "rdp/RDPContext.h"

extern const _rdpc_vchannel_driver rdpclip_drv;
extern const _rdpc_vchannel_driver rdpsnd_drv;
