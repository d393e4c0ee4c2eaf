#pragma once
// Whether this unit is built with a sanitizer, for code that helps it see more and for
// tests that must not limit the address space it reserves.

namespace qob::platform {

// gcc names each sanitizer with a macro of its own; clang answers __has_feature.
#if defined(__has_feature)
#define QOB_HAS_FEATURE(feature) __has_feature(feature)
#else
#define QOB_HAS_FEATURE(feature) 0
#endif

#if defined(__SANITIZE_ADDRESS__) || QOB_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__) || QOB_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#undef QOB_HAS_FEATURE

}  // namespace qob::platform
