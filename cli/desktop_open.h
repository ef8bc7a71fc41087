// Handing download addresses to the desktop. Opening: the way a click on a magnet link in a
// browser reaches the user's torrent client, `xdg-open ADDRESS`, found on PATH, run as a
// child process without a shell, its input from /dev/null and its output to our stderr
// (stdout carries only hits). Only magnet, http and https addresses are handed over: an
// address comes from a page, and xdg-open would also open a local file or start a program
// for other schemes. Copying: the desktop's clipboard tool, `wl-copy` under Wayland, else
// `xclip -selection clipboard` under X, the text on its standard input; both keep serving
// the clipboard after the program has ended.
//
// Thread-safety: the functions wait for their child on the calling thread; any thread.
#ifndef TRAWLER_CLI_DESKTOP_OPEN_H_
#define TRAWLER_CLI_DESKTOP_OPEN_H_

#include <optional>
#include <string>
#include <string_view>

#include "cli/result.h"

namespace trawler {

// True for an address that starts with "magnet:", "http://" or "https://" (any case).
[[nodiscard]] bool OpenableAddress(std::string_view address);

// Runs xdg-open with `address` and waits for it. Succeeds when it ran and exited with
// status 0; otherwise the error says why not ("xdg-open was not found on PATH", "xdg-open
// exited with status 4").
[[nodiscard]] Result<> OpenWithDesktop(std::string_view address);

// Which desktop sessions the environment names (WAYLAND_DISPLAY, DISPLAY set and not empty).
struct DesktopSession {
  bool wayland = false;
  bool x11 = false;
};

// Copies `text` to the clipboard of `session` (Wayland first) and waits for the tool to
// take it. Succeeds when the tool exited with status 0; otherwise the error says why not
// ("wl-copy was not found on PATH", "no desktop session to copy to (...)"). `tool` gets the
// tool's name ("" for none).
[[nodiscard]] Result<> CopyToClipboard(std::string_view text, const DesktopSession& session,
                                       std::string& tool);

}  // namespace trawler

#endif  // TRAWLER_CLI_DESKTOP_OPEN_H_
