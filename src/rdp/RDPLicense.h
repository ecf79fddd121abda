// Licensing (MS-RDPELE) for a client without a stored license: a License Request gets a Client New
// License Request, a Platform Challenge a Platform Challenge Response; a New or Upgrade License is
// accepted without storing it, and an Error Alert with STATUS_VALID_CLIENT ends licensing.
#pragma once

#include <cstdint>

#include "rdp/RDPContext.h"

// One licensing PDU at ctx->recv (its preamble first), received with the security flags given
// (SEC_LICENSE_ENCRYPT_CS asks for our licensing PDUs to be encrypted). 1 or negative.
int rdpc_process_license_pdu(_rdpc* ctx, uint16_t sec_flags);
