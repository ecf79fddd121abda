// Microsoft ADPCM (WAVE_FORMAT_ADPCM) block decoding with the seven standard coefficient pairs.
#pragma once

#include <cstdint>
#include <span>

// Decodes `block_count` blocks of `block_size` bytes each into 16-bit samples (interleaved when
// `channels` is 2); each block yields samples_per_block frames, where samples_per_block =
// (block_size - 7 * channels) * 2 / channels + 2. Decoding ends early at a block whose predictor
// index is above 6 or that does not fit `output`; returns the number of samples written.
int DecompressMSADPCM(std::span<const uint8_t> blocks, std::span<int16_t> output, int block_size,
                      int block_count, int channels);
