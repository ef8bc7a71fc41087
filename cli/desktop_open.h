// Handing a download address to the desktop, the way a click on a magnet link in a browser
// reaches the user's torrent client: `xdg-open ADDRESS`, found on PATH, run as a child
// process without a shell, its input from /dev/null and its output to our stderr (stdout
// carries only hits). Only magnet, http and https addresses are handed over: an address
// comes from a page, and xdg-open would also open a local file or start a program for
// other schemes.
//
// Thread-safety: OpenWithDesktop waits for its child on the calling thread; any thread.
#ifndef TRAWLER_CLI_DESKTOP_OPEN_H_
#define TRAWLER_CLI_DESKTOP_OPEN_H_

#include <string_view>

#include "cli/result.h"

namespace trawler {

// True for an address that starts with "magnet:", "http://" or "https://" (any case).
[[nodiscard]] bool OpenableAddress(std::string_view address);

// Runs xdg-open with `address` and waits for it. Succeeds when it ran and exited with
// status 0; otherwise the error says why not ("xdg-open was not found on PATH", "xdg-open
// exited with status 4").
[[nodiscard]] Result<> OpenWithDesktop(std::string_view address);

}  // namespace trawler

#endif  // TRAWLER_CLI_DESKTOP_OPEN_H_
