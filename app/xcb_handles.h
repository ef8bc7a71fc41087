// Owning handles for libxcb, and the one request every X11 client here makes first.
// Header only: the window (x11_requests.cc) and the clipboard keeper, which links no Qt,
// share it.
//
// Thread-safety: as libxcb's: a connection may be used from several threads.
#ifndef TRAWLER_APP_XCB_HANDLES_H_
#define TRAWLER_APP_XCB_HANDLES_H_

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace trawler {

struct XcbDisconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Replies and events, which libxcb allocates with malloc.
struct XcbFree {
  // libxcb's replies and events are released with free(); this is the one place that does.
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using XcbReplyPtr = std::unique_ptr<Reply, XcbFree>;

// The atom named `name` (created if the server has none yet); XCB_ATOM_NONE when the server
// cannot be asked.
inline xcb_atom_t InternAtom(xcb_connection_t* connection, std::string_view name) {
  const XcbReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  return reply == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : reply->atom;
}

}  // namespace trawler

#endif  // TRAWLER_APP_XCB_HANDLES_H_
