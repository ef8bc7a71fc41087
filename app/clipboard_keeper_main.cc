// trawler-clipboard-keeper: keeps the text that trawler put on the clipboard pasteable after
// trawler has ended, until another program takes the clipboard. An X11 client of its own
// (libxcb only, no Qt), started by trawler; see app/clipboard_handover.h.
//
// What trawler hands it:
//   argv[1]  the X window through which trawler owns the clipboard (decimal). The keeper takes
//            the clipboard over only while that window or nobody owns it, never from another
//            program.
//   fd 0     a stream from trawler (one end of a socket pair). The byte 't' means: trawler
//            ends now and still owns the clipboard, take it over. The end of the stream
//            without 't' (trawler ended having lost the clipboard, or in some other way)
//            means: nothing to do, end.
//   fd 3     a file with the text as trawler last put it on the clipboard, in UTF-8.
//
// Once it owns the clipboard it serves the text in the forms trawler offered while it ran:
// UTF8_STRING and text/plain in UTF-8, STRING and TEXT in Latin-1 with '?' for every other
// character (one per UTF-16 unit, as Qt converts), TARGETS, TIMESTAMP and MULTIPLE. A text
// longer than one X request carries is refused (there is no incremental transfer); no text of
// the program comes near that. It ends:
//   - when another program takes the clipboard (SelectionClear);
//   - when a clipboard manager runs (an owner of CLIPBOARD_MANAGER) and has saved the text:
//     the keeper asks it to (SAVE_TARGETS) right after taking the clipboard, and the manager
//     owns the clipboard from then on; a manager that refuses, or gives no answer within
//     kManagerAnswerMs, leaves the keeper serving;
//   - when the X server goes away, or trawler's stream ends without 't'.
// It sleeps in poll() between events: no busy loop, and no timer but the manager's answer
// time.
//
// Exit code 0 after any of these ends; 1 when it cannot start (bad arguments, no display,
// unreadable text).
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/xcb_handles.h"

namespace {

using trawler::InternAtom;
using trawler::XcbConnectionPtr;
using trawler::XcbReplyPtr;

constexpr int kControlFd = 0;
constexpr int kTextFd = 3;
// How long a clipboard manager may take to save the text; the keeper serves meanwhile.
constexpr int kManagerAnswerMs = 5000;
// More than any text of the program: the largest page body read is 64 MiB of GBK.
constexpr off_t kMaxTextBytes = 256 << 20;

struct Atoms {
  xcb_atom_t clipboard, targets, timestamp, multiple, atomPair, utf8, textPlain, text, manager,
      saveTargets, saveProperty, clock;
};

// One character read from UTF-8: its code point and how many bytes it took; length 0 when
// no well-formed sequence starts there.
struct Utf8Character {
  std::uint32_t point = 0;
  std::size_t length = 0;
};

// The character at the start of `rest` (not empty). The lead byte alone gives the length
// (0xC0-0xDF two bytes, 0xE0-0xEF three, 0xF0-0xFF four), and every byte after it must be
// 10xxxxxx.
Utf8Character ReadUtf8Character(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  const std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 0;
  if (length == 0 || length > rest.size()) return {};
  std::uint32_t point = length == 1 ? lead : lead & (0x7FU >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(rest[k]);
    if ((next & 0xC0) != 0x80) return {};
    point = (point << 6) | (next & 0x3FU);
  }
  return {point, length};
}

// UTF-8 to Latin-1, '?' for each UTF-16 unit of a character beyond U+00FF and for each byte
// that does not belong to a well-formed sequence.
std::string Latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Character character = ReadUtf8Character(utf8.substr(i));
    if (character.length == 0) {
      out += '?';
      ++i;
    } else {
      if (character.point <= 0xFF) {
        out += static_cast<char>(character.point);
      } else {
        out += character.point > 0xFFFF ? "??" : "?";
      }
      i += character.length;
    }
  }
  return out;
}

class Keeper {
 public:
  Keeper(xcb_connection_t* connection, xcb_window_t window, Atoms atoms, std::string text)
      : connection_(connection),
        window_(window),
        atoms_(atoms),
        utf8_(std::move(text)),
        latin1_(Latin1(utf8_)),
        maxBytes_(static_cast<std::size_t>(xcb_get_maximum_request_length(connection)) * 4 - 64) {}

  // Takes the clipboard unless another program than `trawlerOwner` holds it. False when it
  // does not own the clipboard afterwards.
  bool Take(xcb_window_t trawlerOwner) {
    const xcb_window_t owner = Owner(atoms_.clipboard);
    if (owner != XCB_NONE && owner != trawlerOwner) return false;
    since_ = ServerTime();
    if (since_ == XCB_CURRENT_TIME) return false;
    xcb_set_selection_owner(connection_, window_, atoms_.clipboard, since_);
    return Owner(atoms_.clipboard) == window_;
  }

  // Serves the clipboard until one of the ends in the file comment.
  void Serve() {
    if (Owner(atoms_.manager) != XCB_NONE) {
      // No property on our window: the manager saves every target we offer.
      xcb_delete_property(connection_, window_, atoms_.saveProperty);
      xcb_convert_selection(connection_, window_, atoms_.manager, atoms_.saveTargets,
                            atoms_.saveProperty, since_);
      managerDeadline_ = Clock::now() + std::chrono::milliseconds(kManagerAnswerMs);
    }
    xcb_flush(connection_);
    for (;;) {
      while (const XcbReplyPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
        if (!Handle(*event)) return;
      }
      if (xcb_connection_has_error(connection_) != 0) return;
      pollfd x{xcb_get_file_descriptor(connection_), POLLIN, 0};
      if (poll(&x, 1, PollTimeout()) < 0 && errno != EINTR) return;
      // poll() reports a broken connection as readable; xcb_poll_for_event finds out.
    }
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Handles one event while serving; false when it ends the serving: another program took
  // the clipboard, or the clipboard manager saved the text and keeps it now.
  bool Handle(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
      case XCB_SELECTION_REQUEST:
        Answer(*reinterpret_cast<const xcb_selection_request_event_t*>(&event));
        return true;
      case XCB_SELECTION_CLEAR:
        return reinterpret_cast<const xcb_selection_clear_event_t*>(&event)->selection !=
               atoms_.clipboard;
      case XCB_SELECTION_NOTIFY: {
        const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(&event);
        if (notify.selection == atoms_.manager && notify.target == atoms_.saveTargets) {
          if (notify.property != XCB_NONE) return false;  // saved
          managerDeadline_.reset();                       // refused: go on serving
        }
        return true;
      }
      default:
        return true;  // errors of requests to requestors that went away, and the like
    }
  }

  // How long poll() may sleep: until the clipboard manager's answer is due, else without end.
  // A manager whose time is up is given up on (the keeper goes on serving).
  int PollTimeout() {
    if (!managerDeadline_) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*managerDeadline_ - Clock::now());
    if (left.count() <= 0) {
      managerDeadline_.reset();
      return -1;
    }
    return static_cast<int>(left.count());
  }

  xcb_window_t Owner(xcb_atom_t selection) {
    const XcbReplyPtr<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection), nullptr));
    return reply == nullptr ? XCB_NONE : reply->owner;
  }

  // The server's time now, from the event of an empty change to a property of our own
  // window; XCB_CURRENT_TIME when the connection fails.
  xcb_timestamp_t ServerTime() {
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, atoms_.clock, XCB_ATOM_INTEGER,
                        32, 0, nullptr);
    xcb_flush(connection_);
    while (const XcbReplyPtr<xcb_generic_event_t> event{xcb_wait_for_event(connection_)}) {
      if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        const auto& changed = *reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (changed.window == window_ && changed.atom == atoms_.clock) return changed.time;
      }
    }
    return XCB_CURRENT_TIME;
  }

  // Writes `target` of the text into `property` of `requestor`; false when the target is
  // not offered or does not fit into one request.
  bool Convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
    if (target == atoms_.targets) {
      const std::array<xcb_atom_t, 7> offered{atoms_.targets, atoms_.timestamp, atoms_.multiple,
                                              atoms_.utf8,    atoms_.textPlain, XCB_ATOM_STRING,
                                              atoms_.text};
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM,
                          32, static_cast<std::uint32_t>(offered.size()), offered.data());
      return true;
    }
    if (target == atoms_.timestamp) {
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER,
                          32, 1, &since_);
      return true;
    }
    const std::string* data = nullptr;
    xcb_atom_t type = target;
    if (target == atoms_.utf8 || target == atoms_.textPlain) {
      data = &utf8_;
    } else if (target == XCB_ATOM_STRING || target == atoms_.text) {
      data = &latin1_;
      type = XCB_ATOM_STRING;
    }
    if (data == nullptr || data->size() > maxBytes_) return false;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        static_cast<std::uint32_t>(data->size()), data->data());
    return true;
  }

  // MULTIPLE: the requestor's property lists (target, property) pairs; each pair whose
  // target cannot be served gets None as its property.
  bool ConvertMultiple(xcb_window_t requestor, xcb_atom_t property) {
    const XcbReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, requestor, property, atoms_.atomPair, 0, 1 << 16),
        nullptr));
    if (reply == nullptr || reply->format != 32) return false;
    const auto* listed = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    std::vector<xcb_atom_t> pairs(listed, listed + xcb_get_property_value_length(reply.get()) / 4);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      if (pairs[i] == atoms_.multiple || pairs[i + 1] == XCB_NONE ||
          !Convert(requestor, pairs[i], pairs[i + 1])) {
        pairs[i + 1] = XCB_NONE;
      }
    }
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.atomPair,
                        32, static_cast<std::uint32_t>(pairs.size()), pairs.data());
    return true;
  }

  void Answer(const xcb_selection_request_event_t& request) {
    // An old client names no property: the target's name serves as one.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    const bool current = request.time == XCB_CURRENT_TIME || request.time >= since_;
    bool served = false;
    if (request.selection == atoms_.clipboard && current) {
      served = request.target == atoms_.multiple
                   ? request.property != XCB_NONE && ConvertMultiple(request.requestor, property)
                   : Convert(request.requestor, request.target, property);
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = served ? property : XCB_NONE;
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_;
  xcb_window_t window_;
  Atoms atoms_;
  std::string utf8_;
  std::string latin1_;
  std::size_t maxBytes_;
  xcb_timestamp_t since_ = XCB_CURRENT_TIME;
  // While the clipboard manager has been asked to save the text and has not answered.
  std::optional<Clock::time_point> managerDeadline_;
};

// Waits for trawler's word on fd 0: true for 't', false when the stream ends first or the X
// connection fails meanwhile.
bool WaitForHandOver(xcb_connection_t* connection) {
  for (;;) {
    std::array<pollfd, 2> watched{
        {{kControlFd, POLLIN, 0}, {xcb_get_file_descriptor(connection), POLLIN, 0}}};
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (watched[0].revents != 0) {
      char word = 0;
      const ssize_t got = read(kControlFd, &word, 1);
      if (got < 0 && errno == EINTR) continue;
      return got == 1 && word == 't';
    }
    // Nothing is asked of a keeper that owns nothing yet: the events are dropped.
    while (const XcbReplyPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
    }
    if (xcb_connection_has_error(connection) != 0) return false;
  }
}

// The whole text file on fd 3; false when it cannot be read or is larger than any text of
// the program.
bool ReadText(std::string& text) {
  struct stat file {};
  if (fstat(kTextFd, &file) != 0 || file.st_size < 0 || file.st_size > kMaxTextBytes) return false;
  text.resize(static_cast<std::size_t>(file.st_size));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got =
        pread(kTextFd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a server that went away fails with EPIPE instead of killing the keeper.
  (void)std::signal(SIGPIPE, SIG_IGN);
  char* end = nullptr;
  const unsigned long trawlerOwner = argc == 2 ? std::strtoul(argv[1], &end, 10) : 0;
  if (argc != 2 || end == argv[1] || *end != '\0') return 1;

  const XcbConnectionPtr connection(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(connection.get()) != 0) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
  if (screen == nullptr) return 1;
  Atoms atoms{};
  const auto names = std::to_array<std::pair<xcb_atom_t*, std::string_view>>({
      {&atoms.clipboard, "CLIPBOARD"},
      {&atoms.targets, "TARGETS"},
      {&atoms.timestamp, "TIMESTAMP"},
      {&atoms.multiple, "MULTIPLE"},
      {&atoms.atomPair, "ATOM_PAIR"},
      {&atoms.utf8, "UTF8_STRING"},
      {&atoms.textPlain, "text/plain"},
      {&atoms.text, "TEXT"},
      {&atoms.manager, "CLIPBOARD_MANAGER"},
      {&atoms.saveTargets, "SAVE_TARGETS"},
      {&atoms.saveProperty, "_TRAWLER_SAVE_TARGETS"},
      {&atoms.clock, "_TRAWLER_CLOCK"},
  });
  for (const auto& [atom, name] : names) {
    *atom = InternAtom(connection.get(), name);
    if (*atom == XCB_ATOM_NONE) return 1;
  }
  // An unmapped window of our own: the clipboard's owner, and the requestor towards the
  // clipboard manager.
  const xcb_window_t window = xcb_generate_id(connection.get());
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  xcb_flush(connection.get());

  if (!WaitForHandOver(connection.get())) return 0;
  std::string text;
  if (!ReadText(text)) return 1;
  close(kControlFd);
  close(kTextFd);
  Keeper keeper(connection.get(), window, atoms, std::move(text));
  if (keeper.Take(static_cast<xcb_window_t>(trawlerOwner))) keeper.Serve();
  return 0;
}
