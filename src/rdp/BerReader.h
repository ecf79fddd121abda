// BER elements over the core's cursor, as the MCS PDUs (T.125) and the X.509 certificates (DER, a
// subset) carry them: a one-byte tag and a definite length, in short form or in long form of at
// most four length bytes. A false answer fails the PDU.
#pragma once

#include <cstdint>

#include "rdp/SafeBuffer.h"

// A definite length; false for the indefinite form or more than four length bytes.
bool ber_get_length(_safe_buffer* s, uint32_t* length);

// An element whose tag must be `tag`; yields its contents as a child cursor.
bool ber_get_element(_safe_buffer* s, uint8_t tag, _safe_buffer* contents);
