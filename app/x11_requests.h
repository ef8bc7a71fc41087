// The few X11 requests the window makes itself, beside Qt's, on Qt's own connection to the X
// server.
//
// Under another window system (Wayland) there is no X connection: each routine then does
// nothing and says so in its result.
//
// Thread-safety: GUI thread only (Qt's connection is used from that thread).
#ifndef TRAWLER_APP_X11_REQUESTS_H_
#define TRAWLER_APP_X11_REQUESTS_H_

#include <QWidget>
#include <cstdint>

namespace trawler {

// Empties the _NET_WM_NAME property of the top-level `window`, which taskbars and window
// lists read for its title. Qt writes the program's name there when a window's title is
// empty; WM_NAME, which Qt leaves empty, stays as it is. Call it once the window exists
// (after create(), before or after it is shown). Returns false when there is no X connection
// or `window` has no native window yet.
bool ClearTaskbarTitle(QWidget& window);

// The X window that owns the CLIPBOARD selection now, as the server says; 0 when nobody owns
// it, when the server cannot be asked, or under another window system.
[[nodiscard]] std::uint32_t ClipboardOwner();

}  // namespace trawler

#endif  // TRAWLER_APP_X11_REQUESTS_H_
