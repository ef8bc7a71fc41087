/*
 * Finds Qt's own X connection through its X11 native interface and makes two requests on it:
 * replacing the window's _NET_WM_NAME with an empty UTF8_STRING value, and asking the server who
 * owns the CLIPBOARD selection. Each looks up its atoms first and returns false or 0 when there is
 * no connection or an atom cannot be had.
 */
#include "app/x11_requests.h"

#include <xcb/xcb.h>

#include <QGuiApplication>

#include "app/xcb_handles.h"

namespace trawler {
namespace {

xcb_connection_t* QtConnection() {
  const auto* x11 =
      qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 == nullptr ? nullptr : x11->connection();
}

}  // namespace

bool ClearTaskbarTitle(QWidget& window) {
  xcb_connection_t* connection = QtConnection();
  if (connection == nullptr || !window.testAttribute(Qt::WA_WState_Created)) return false;
  const xcb_atom_t name = InternAtom(connection, "_NET_WM_NAME");
  const xcb_atom_t utf8 = InternAtom(connection, "UTF8_STRING");
  if (name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return false;
  // Format 8 with length 0 and no data leaves the property present but empty; xcb_flush sends the
  // buffered request now rather than whenever Qt next flushes the connection.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                      name, utf8, 8, 0, nullptr);
  xcb_flush(connection);
  return true;
}

std::uint32_t ClipboardOwner() {
  xcb_connection_t* connection = QtConnection();
  if (connection == nullptr) return 0;
  const xcb_atom_t clipboard = InternAtom(connection, "CLIPBOARD");
  if (clipboard == XCB_ATOM_NONE) return 0;
  const XcbReplyPtr<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, clipboard), nullptr));
  return reply == nullptr ? 0 : reply->owner;
}

}  // namespace trawler
