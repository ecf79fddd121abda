// Whether the address sanitizer is built in (PELLAM_ASAN), and its count of the bytes allocated.
// GCC says so with a macro, clang with a feature test.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define PELLAM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLAM_ASAN 1
#endif
#endif

#ifdef PELLAM_ASAN
// The sanitizer's runtime (declared here: GCC installs no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
