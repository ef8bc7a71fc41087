// The words for an errno value, for the diagnostics of trawler-cli and trawler-feed.
//
// Thread-safety: any thread (strerror's shared buffer is not used).
#ifndef TRAWLER_TEXT_ERRNO_TEXT_H_
#define TRAWLER_TEXT_ERRNO_TEXT_H_

#include <string>

namespace trawler {

// The C library's message for `error`, the text strerror gives; "Unknown error N" for a
// value it has no message for.
// Example: ErrnoText(EPIPE) == "Broken pipe".
[[nodiscard]] std::string ErrnoText(int error);

}  // namespace trawler

#endif  // TRAWLER_TEXT_ERRNO_TEXT_H_
