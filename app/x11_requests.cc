#include "app/x11_requests.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace trawler {
namespace {

struct FreeDeleter {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeDeleter>;

xcb_connection_t* QtConnection() {
  const auto* x11 =
      qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 == nullptr ? nullptr : x11->connection();
}

// The atom of `name`, XCB_ATOM_NONE when the server cannot be asked.
xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
  const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  return reply == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : reply->atom;
}

}  // namespace

bool ClearTaskbarTitle(QWidget& window) {
  xcb_connection_t* connection = QtConnection();
  if (connection == nullptr || !window.testAttribute(Qt::WA_WState_Created)) return false;
  const xcb_atom_t name = Atom(connection, "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
  if (name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return false;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                      name, utf8, 8, 0, nullptr);
  xcb_flush(connection);
  return true;
}

std::uint32_t ClipboardOwner() {
  xcb_connection_t* connection = QtConnection();
  if (connection == nullptr) return 0;
  const xcb_atom_t clipboard = Atom(connection, "CLIPBOARD");
  if (clipboard == XCB_ATOM_NONE) return 0;
  const ReplyPtr<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, clipboard), nullptr));
  return reply == nullptr ? 0 : reply->owner;
}

}  // namespace trawler
