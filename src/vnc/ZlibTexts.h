// The stream-error texts of the zlib-based rectangle readers.
#pragma once

namespace pellam {

inline constexpr const char* kZlibSetupError = "Decompression could not be set up";
// zlib refused the data, or it would inflate to more than its rectangle can hold.
inline constexpr const char* kCompressionError = "Compression error";
// The data inflated to fewer bytes than its rectangle needs.
inline constexpr const char* kShortData = "Compressed rectangle data too short";

}  // namespace pellam
