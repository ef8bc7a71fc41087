// Test support: paths known at build time.
#ifndef TRAWLER_TESTS_SUPPORT_SUPPORT_H_
#define TRAWLER_TESTS_SUPPORT_SUPPORT_H_

namespace trawler::test {

inline constexpr const char* kSourceDir = TRAWLER_SOURCE_DIR;
inline constexpr const char* kBinaryDir = TRAWLER_BINARY_DIR;
inline constexpr const char* kPython = TRAWLER_PYTHON;

// Sanitizer builds keep shadow memory (and ASan a quarantine of freed blocks) beside the
// program's own: their resident set says nothing about the program's, so memory bounds are
// checked in plain builds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kMemoryMeasurable = false;
#else
inline constexpr bool kMemoryMeasurable = true;
#endif
#else
inline constexpr bool kMemoryMeasurable = true;
#endif

}  // namespace trawler::test

#endif  // TRAWLER_TESTS_SUPPORT_SUPPORT_H_
