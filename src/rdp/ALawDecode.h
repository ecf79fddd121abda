// ITU-T G.711 A-law expansion to 16-bit linear samples.
#pragma once

#include <cstdint>
#include <span>

int16_t alaw_to_linear(uint8_t a_law);

// Expands every byte of `in` into `out`, which must be at least as long; returns the count.
int decode_alaw(std::span<const uint8_t> in, std::span<int16_t> out);
