// The clipboard after the program ends, with the real `trawler` binary under X11: an address
// copied in the window stays pasteable (read back with xclip) after the window is closed by
// Escape or by CloseButton, until another program copies; then no keeper process is left.
// What it keeps is exactly the last copy. Also: nothing is left behind when the program ends
// without its text on the clipboard, the keeper ends with the X server, and a running
// clipboard manager is handed the text.
//
// Under Wayland the program keeps nothing after it ends (see app/clipboard_handover.h); that
// is not tested here.
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/xcb_handles.h"
#include "app_test_support.h"
#include "tests/support/fixture_sites.h"

namespace trawler::test {
namespace {

using namespace Qt::StringLiterals;

// The keeper processes running for X display `display` (the program's own keeper binary,
// whatever their parent).
std::vector<pid_t> KeeperPids(const QString& display) {
  std::vector<pid_t> pids;
  const QByteArray keeper =
      QFileInfo(QString::fromUtf8(kKeeperBinary)).canonicalFilePath().toUtf8();
  const QByteArray wanted = "DISPLAY=" + display.toUtf8();
  const QDir proc(u"/proc"_s);
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const pid_t pid = entry.toInt(&numeric);
    if (!numeric) continue;
    const QByteArray exe = QFile::symLinkTarget(u"/proc/"_s + entry + u"/exe"_s).toUtf8();
    if (!exe.startsWith(keeper)) continue;
    QFile environ(u"/proc/"_s + entry + u"/environ"_s);
    if (!environ.open(QIODevice::ReadOnly)) continue;
    if (environ.readAll().split('\0').contains(wanted)) pids.push_back(pid);
  }
  return pids;
}

// Waits until no keeper runs for `display`; false if one still does at the hang guard.
bool NoKeeperLeft(const QString& display) {
  return ProcessEventsUntil([&display] { return KeeperPids(display).empty(); });
}

// Ends the keepers that a failed case left running for `display`.
void EndLeftoverKeepers(const QString& display) {
  for (const pid_t pid : KeeperPids(display)) kill(pid, SIGKILL);
}

// What `xclip -o -selection clipboard` reads under `environment`; ok is false when it finds
// no owner or the owner gives no text.
struct Pasted {
  bool ok = false;
  QByteArray text;
};
Pasted Paste(const QProcessEnvironment& environment, const QString& target = u"UTF8_STRING"_s) {
  const ChildResult xclip = RunToEnd(
      u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, target}, environment);
  return {xclip.ended && xclip.exitCode == 0, xclip.out};
}

// The real program on one X display, its requests going to the fixture sites.
class Session {
 public:
  Session(const FixtureSites& fixture, const QString& display) {
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(u"DISPLAY"_s, display);
    environment_.insert(u"http_proxy"_s, QString::fromStdString(fixture.ProxyUrl()));
    environment_.remove(u"no_proxy"_s);
    environment_.remove(u"NO_PROXY"_s);
    program_.setProcessEnvironment(environment_);
    program_.start(QString::fromUtf8(kAppBinary), {});
    if (program_.waitForStarted()) window_ = FocusedWindowOf(program_, environment_);
  }
  ~Session() {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished();
    }
  }

  [[nodiscard]] bool Started() const { return !window_.isEmpty(); }
  [[nodiscard]] const QProcessEnvironment& Environment() const { return environment_; }

  // Clicks at `x`,`y` in the window.
  void Click(int x, int y) {
    Xdotool({u"mousemove"_s, u"--sync"_s, u"--window"_s, window_, QString::number(x),
             QString::number(y), u"click"_s, u"1"_s},
            environment_);
  }

  // Searches site 1 for "abc", clicks the first hit and Copy, as a user does: returns the
  // address the program then serves on the clipboard (empty when none came).
  QByteArray CopyAnAddress() {
    // Where the first row of ResultList lies, from the program's own layout.
    ProgramWindow layout = CreateProgramWindow();
    const int firstRowY = 25 +
                          layout.window->ResultList()->horizontalHeader()->sizeHint().height() +
                          layout.window->ResultList()->verticalHeader()->defaultSectionSize() / 2;
    Click(150, 12);  // KeywordEdit
    Xdotool({u"type"_s, u"abc"_s}, environment_);
    Click(328, 12);  // SearchButton
    // The rows arrive from a worker: until then a click on the list copies nothing.
    QByteArray address;
    ProcessEventsUntil([&] {
      Click(150, firstRowY);
      Click(40, 320);  // CopyButton
      address = Paste(environment_).text;
      return address.startsWith("magnet:?xt=urn:btih:");
    });
    return address;
  }

  // Closes the window the way `way` says and expects exit code 0.
  void Close(const CloseWay& way) {
    QStringList arguments = way.xdotool;
    arguments.replaceInStrings(u"%WINDOW%"_s, window_);
    Xdotool(arguments, environment_);
    ExpectCleanEnd(program_);
  }

 private:
  QProcessEnvironment environment_;
  QProcess program_;
  QString window_;
};

// Another program copies `text`: this test process, through Qt.
void CopyElsewhere(const QString& text) {
  QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
  QCoreApplication::processEvents();
}

QString TestDisplay() { return qEnvironmentVariable("DISPLAY"); }

TEST(ClipboardAfterExitTest, CopiedAddressStaysPasteableUntilAnotherProgramCopies) {
  FixtureSites fixture;
  ASSERT_TRUE(fixture.ok());
  for (const CloseWay& way : kCloseWays) {
    SCOPED_TRACE(way.how);
    ASSERT_TRUE(NoKeeperLeft(TestDisplay()));
    Session session(fixture, TestDisplay());
    ASSERT_TRUE(session.Started());
    const QByteArray address = session.CopyAnAddress();
    ASSERT_TRUE(address.startsWith("magnet:?xt=urn:btih:")) << address.toStdString();
    session.Close(way);

    // The keeper takes the clipboard as the program ends; give it the moment that takes.
    Pasted pasted;
    int pastes = 0;
    ProcessEventsUntil([&] {
      ++pastes;
      pasted = Paste(session.Environment());
      return pasted.ok;
    });
    EXPECT_TRUE(pasted.ok) << "nothing to paste after the window closed";
    std::cout << "clipboard after " << way.how << ": pasteable at paste " << pastes << "\n";
    EXPECT_EQ(pasted.text.toStdString(), address.toStdString());
    EXPECT_EQ(KeeperPids(TestDisplay()).size(), 1u);

    CopyElsewhere(u"copied elsewhere"_s);
    EXPECT_TRUE(NoKeeperLeft(TestDisplay())) << "the keeper outlived the next copy";
    EXPECT_EQ(Paste(session.Environment()).text.toStdString(), "copied elsewhere");
    EndLeftoverKeepers(TestDisplay());
  }
}

TEST(ClipboardAfterExitTest, WhatIsKeptIsExactlyTheLastCopy) {
  FixtureSites fixture;
  ASSERT_TRUE(fixture.ok());
  ASSERT_TRUE(NoKeeperLeft(TestDisplay()));
  Session session(fixture, TestDisplay());
  ASSERT_TRUE(session.Started());
  const QByteArray address = session.CopyAnAddress();
  ASSERT_TRUE(address.startsWith("magnet:?xt=urn:btih:")) << address.toStdString();
  // Then a shorter text: the keyword, copied from its box with the keyboard.
  session.Click(150, 12);  // KeywordEdit, which holds "abc"
  Xdotool({u"key"_s, u"ctrl+a"_s, u"ctrl+c"_s}, session.Environment());
  ASSERT_TRUE(ProcessEventsUntil([&] { return Paste(session.Environment()).text == "abc"; }));
  session.Close(kCloseWays[0]);

  Pasted pasted;
  ProcessEventsUntil([&] {
    pasted = Paste(session.Environment());
    return pasted.ok;
  });
  EXPECT_TRUE(pasted.ok) << "nothing to paste after the window closed";
  // Not "abc" followed by the rest of the longer address.
  EXPECT_EQ(pasted.text.toStdString(), "abc");
  CopyElsewhere(u"copied elsewhere"_s);
  EXPECT_TRUE(NoKeeperLeft(TestDisplay()));
  EndLeftoverKeepers(TestDisplay());
}

TEST(ClipboardAfterExitTest, NothingIsLeftBehindWithoutTheProgramsTextOnTheClipboard) {
  FixtureSites fixture;
  ASSERT_TRUE(fixture.ok());
  struct Case {
    const char* name;
    bool copyInTheWindow;
  } const cases[] = {
      {"nothing copied", false},
      {"copied, then copied in another program", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyElsewhere(u"the other program's text"_s);
    Session session(fixture, TestDisplay());
    ASSERT_TRUE(session.Started());
    if (c.copyInTheWindow) {
      ASSERT_FALSE(session.CopyAnAddress().isEmpty());
      CopyElsewhere(u"the other program's text"_s);
      // The program learns of it from the X server.
      QTest::qWait(200);
    }
    session.Close(kCloseWays[0]);
    EXPECT_TRUE(NoKeeperLeft(TestDisplay()));
    EXPECT_EQ(Paste(session.Environment()).text.toStdString(), "the other program's text");
    EndLeftoverKeepers(TestDisplay());
  }
}

// Starts Xvfb on a free display of its own and stops it when destroyed or asked to.
class OwnXServer {
 public:
  OwnXServer() {
    for (int n = 140; n < 170 && display_.isEmpty(); ++n) {
      const QString socket = u"/tmp/.X11-unix/X"_s + QString::number(n);
      if (QFile::exists(socket) || QFile::exists(u"/tmp/.X"_s + QString::number(n) + u"-lock"_s)) {
        continue;
      }
      server_.start(u"Xvfb"_s, {u":"_s + QString::number(n), u"-screen"_s, u"0"_s,
                                u"1280x1024x24"_s, u"-nolisten"_s, u"tcp"_s});
      if (server_.waitForStarted() && ProcessEventsUntil([&] {
            return QFile::exists(socket) || server_.state() != QProcess::Running;
          }) &&
          server_.state() == QProcess::Running) {
        display_ = u":"_s + QString::number(n);
      }
    }
  }
  ~OwnXServer() { Stop(); }
  [[nodiscard]] const QString& Display() const { return display_; }
  void Stop() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished();
  }

 private:
  QProcess server_;
  QString display_;
};

// On an X server of the test's own, which it can stop: the keeper serves the text in every
// form the program offered while it ran, and ends when the server goes away.
TEST(ClipboardAfterExitTest, TheKeeperServesTheProgramsFormsAndEndsWithTheXServer) {
  FixtureSites fixture;
  ASSERT_TRUE(fixture.ok());
  OwnXServer server;
  ASSERT_FALSE(server.Display().isEmpty()) << "no X server of the test's own";
  Session session(fixture, server.Display());
  ASSERT_TRUE(session.Started());
  // Text copied from an edit box with the keyboard counts as the program's too.
  const QString typed = u"keyword é 中文"_s;
  // xdotool types a character the keyboard map lacks by remapping a key for it, and a
  // loaded X server may drop such a key: the text is typed again until it arrived whole.
  bool copied = false;
  for (int attempt = 0; attempt < 3 && !copied; ++attempt) {
    Xdotool({u"key"_s, u"ctrl+a"_s, u"BackSpace"_s}, session.Environment());
    Xdotool({u"type"_s, u"--delay"_s, u"50"_s, typed}, session.Environment());
    Xdotool({u"key"_s, u"ctrl+a"_s, u"ctrl+c"_s}, session.Environment());
    copied = ProcessEventsUntil([&] { return Paste(session.Environment()).text == typed.toUtf8(); },
                                10'000);
  }
  ASSERT_TRUE(copied) << "the keyword box never held what was typed";
  const QString targets[] = {u"UTF8_STRING"_s, u"text/plain"_s, u"STRING"_s, u"TEXT"_s};
  std::vector<QByteArray> whileRunning;
  for (const QString& target : targets) {
    whileRunning.push_back(Paste(session.Environment(), target).text);
  }
  EXPECT_EQ(whileRunning[2].toStdString(), "keyword \xE9 ??") << "STRING is Latin-1";

  session.Close(kCloseWays[1]);
  ASSERT_TRUE(ProcessEventsUntil([&] { return KeeperPids(server.Display()).size() == 1; }));
  for (std::size_t i = 0; i < std::size(targets); ++i) {
    const Pasted pasted = Paste(session.Environment(), targets[i]);
    EXPECT_TRUE(pasted.ok) << targets[i].toStdString();
    EXPECT_EQ(pasted.text.toStdString(), whileRunning[i].toStdString()) << targets[i].toStdString();
  }
  server.Stop();
  EXPECT_TRUE(NoKeeperLeft(server.Display()));
  EndLeftoverKeepers(server.Display());
}

// A clipboard manager as desktops run one, on its own X connection and thread: it owns
// CLIPBOARD_MANAGER, and when asked to save the clipboard (SAVE_TARGETS) it reads the
// clipboard's UTF8_STRING from its owner in one MULTIPLE request (as GNOME's manager fetches
// every target), keeps it and answers that it has saved it.
class ClipboardManager {
 public:
  ClipboardManager() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_.get()) != 0) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
    for (auto [atom, name] :
         {std::pair<xcb_atom_t*, std::string_view>{&manager_, "CLIPBOARD_MANAGER"},
          {&clipboard_, "CLIPBOARD"},
          {&saveTargets_, "SAVE_TARGETS"},
          {&utf8_, "UTF8_STRING"},
          {&multiple_, "MULTIPLE"},
          {&atomPair_, "ATOM_PAIR"},
          {&pairs_, "_TEST_PAIRS"},
          {&saved_, "_TEST_SAVED"}}) {
      *atom = InternAtom(connection_.get(), name);
      if (*atom == XCB_ATOM_NONE) return;
    }
    window_ = xcb_generate_id(connection_.get());
    xcb_create_window(connection_.get(), XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(connection_.get(), window_, manager_, XCB_CURRENT_TIME);
    xcb_flush(connection_.get());
    thread_ = std::thread([this] { Run(); });
  }
  ~ClipboardManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] bool Running() const { return thread_.joinable(); }
  [[nodiscard]] std::string Saved() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return saved_text_;
  }
  [[nodiscard]] int SaveRequests() const { return saveRequests_; }

 private:
  void Run() {
    xcb_connection_t* c = connection_.get();
    xcb_selection_request_event_t asked{};
    while (!stop_ && xcb_connection_has_error(c) == 0) {
      pollfd x{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&x, 1, 50);
      while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
        const XcbReplyPtr<xcb_generic_event_t> event(raw);
        const int type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_REQUEST) {
          const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(raw);
          if (request.selection == manager_ && request.target == saveTargets_) {
            ++saveRequests_;
            asked = request;
            const xcb_atom_t wanted[] = {utf8_, saved_};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, pairs_, atomPair_, 32, 2,
                                wanted);
            xcb_convert_selection(c, window_, clipboard_, multiple_, pairs_, XCB_CURRENT_TIME);
          } else {
            Notify(request.requestor, request.selection, request.target, XCB_NONE, request.time);
          }
        } else if (type == XCB_SELECTION_NOTIFY) {
          const auto& notify = *reinterpret_cast<xcb_selection_notify_event_t*>(raw);
          if (notify.requestor != window_ || notify.selection != clipboard_ ||
              asked.requestor == 0) {
            continue;
          }
          bool saved = false;
          if (notify.property == pairs_) {
            const XcbReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                c, xcb_get_property(c, 1, window_, saved_, XCB_ATOM_ANY, 0, 1 << 20), nullptr));
            if (reply != nullptr) {
              const std::lock_guard<std::mutex> lock(mutex_);
              saved_text_.assign(
                  static_cast<const char*>(xcb_get_property_value(reply.get())),
                  static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
              saved = true;
            }
          }
          Notify(asked.requestor, manager_, saveTargets_,
                 saved ? (asked.property == XCB_NONE ? saveTargets_ : asked.property) : XCB_NONE,
                 asked.time);
          asked = {};
        }
      }
      xcb_flush(c);
    }
  }

  void Notify(xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property,
              xcb_timestamp_t time) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.requestor = requestor;
    notify.selection = selection;
    notify.target = target;
    notify.property = property;
    notify.time = time;
    xcb_send_event(connection_.get(), 0, requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
  }

  XcbConnectionPtr connection_;
  xcb_window_t window_ = 0;
  xcb_atom_t manager_ = 0, clipboard_ = 0, saveTargets_ = 0, utf8_ = 0, multiple_ = 0,
             atomPair_ = 0, pairs_ = 0, saved_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> saveRequests_{0};
  mutable std::mutex mutex_;
  std::string saved_text_;
};

TEST(ClipboardAfterExitTest, ARunningClipboardManagerIsHandedTheAddress) {
  FixtureSites fixture;
  ASSERT_TRUE(fixture.ok());
  ASSERT_TRUE(NoKeeperLeft(TestDisplay()));
  const ClipboardManager manager;
  ASSERT_TRUE(manager.Running());
  Session session(fixture, TestDisplay());
  ASSERT_TRUE(session.Started());
  const QByteArray address = session.CopyAnAddress();
  ASSERT_TRUE(address.startsWith("magnet:?xt=urn:btih:")) << address.toStdString();
  session.Close(kCloseWays[0]);
  // The keeper asks the manager to save the clipboard, serves it the text and, once the
  // manager has saved it, ends: the manager keeps the text from then on.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !manager.Saved().empty(); }));
  EXPECT_EQ(manager.Saved(), address.toStdString());
  EXPECT_EQ(manager.SaveRequests(), 1);
  EXPECT_TRUE(NoKeeperLeft(TestDisplay()));
  EndLeftoverKeepers(TestDisplay());
}

}  // namespace
}  // namespace trawler::test
