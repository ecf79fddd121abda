// The server certificate of the server security data: proprietary (RSA1 blob) or an X.509 chain,
// of which only the last certificate's RSA key is taken. Nothing is checked for trust: the key is
// pinned per computer by the session bridge instead.
#pragma once

#include <cstdint>

#include "rdp/RDPContext.h"

// Reads a certificate from the cursor into key (header) and modulus (little-endian, keylen bytes
// incl. 8 trailing zero bytes, inside a buffer of modulus_capacity). 1, -1 for a malformed
// certificate, or RDPC_ERR_UNUSABLE_SERVER_KEY for a well-formed one whose key cannot be used
// soundly: a modulus shorter than a 512-bit key (64 bytes), an exponent of 1 or an even one. A
// refused key may have been written out.
int parse_server_rsa_certificate(_safe_buffer* s, uint8_t* modulus, int modulus_capacity,
                                 _RSA_PUBLIC_KEY* key);

// The RSA modulus (big-endian as stored, leading zero kept) and exponent of one DER certificate.
int x509_public_key(const uint8_t* der, int length, uint8_t* modulus, int capacity,
                    int* modulus_len, uint32_t* exponent);

void reverse_endian(uint8_t* bytes, int n);
