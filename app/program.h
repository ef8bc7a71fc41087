// The program's start and end: ProgramMain, the window's created event and the end routine.
//
// The program ends in one of two ways, both with exit code 0: CloseButton ends it at once
// (EndProgramNow), and Escape or any other close request closes the window, which ends the
// event loop. Either way OnProgramEnd runs once, the clipboard goes to the keeper if the
// program owns it (app/clipboard_handover.h; this does not wait), and the process ends with
// _exit: search workers may still be inside a request or waiting on a hand-over to the GUI
// thread, so nothing waits for them and no static destructor runs under their feet. The
// window and the controls port stay alive until then.
//
// With no display to open, the program prints one line on stderr and ends with exit code
// 255 (-1), without a core dump.
//
// Thread-safety: everything here runs on the GUI thread (the main thread), except
// EndProgramNow, which may be called from any thread.
#ifndef TRAWLER_APP_PROGRAM_H_
#define TRAWLER_APP_PROGRAM_H_

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/hyperlink_box.h"
#include "app/main_window.h"
#include "app/qt_controls_port.h"
#include "search/dispatch.h"
#include "search/mirrors.h"

namespace trawler {

// The total time one request may take, besides the transport's connect and idle limits
// (TransportSettings::totalTimeoutMs), so that a site that sends a byte now and then cannot
// hold on for ever. A click on ResultList fetches the detail page on the GUI thread: the
// window is frozen no longer than kClickRequestLimitMs. A search worker's requests get
// kSearchRequestLimitMs each, so no worker lives for ever. Settings that are stricter
// already (a test's) are kept.
inline constexpr long kClickRequestLimitMs = 30'000;
inline constexpr long kSearchRequestLimitMs = 300'000;  // 5 min

// The window with everything bound to it.
struct ProgramWindow {
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<QtControlsPort> port;
  std::unique_ptr<SearchDispatch> dispatch;
  // The host that serves each site, shared by the searches (on worker threads, which may
  // outlive the window) and result details: remembered for the whole process.
  std::shared_ptr<HostsInUse> hostsInUse = std::make_shared<HostsInUse>();
};

// What the program is built from; tests replace parts of it. Empty members take the
// program's own: DefaultSiteRoutines(sites), StartWorker, EndProgramNow(0) for CloseButton, the
// desktop's browser for ForumLink.
struct ProgramParts {
  // The site table of the window: its combo items, dispatch, the routines and result
  // details. Empty: ProgramSites(). The rows must outlive the window.
  std::span<const SiteDefinition> sites;
  std::optional<SiteRoutines> routines;
  // The hosts in use, shared by routines given above and result details; null: a new one.
  std::shared_ptr<HostsInUse> hostsInUse;
  WorkerStarter starter;
  std::function<void()> onCloseClicked;
  HyperlinkBox::Opener opener;
};

// The program's site table: the built-in rows and the site files (search/site_files.h),
// loaded on the first call and kept for the process; the problems of invalid files are
// printed to stderr then, once ("FILE:LINE:COLUMN: message" lines).
[[nodiscard]] std::span<const SiteDefinition> ProgramSites();

// The usage page that ForumLink opens: share/trawler/usage.html beside the program's bin/
// folder, as installed and as laid out in the build tree.
[[nodiscard]] QUrl UsagePageUrl();

// Creates MainWindow hidden with its controls, the controls port and the search dispatch,
// binds the events, and raises the created event (OnWindowCreated). Every worker the
// dispatch starts and every click on ResultList run their requests under the time limits
// above. A QApplication must exist.
[[nodiscard]] ProgramWindow CreateProgramWindow(ProgramParts parts = {});

// The created event: selects item 0 of EngineCombo while the window is still hidden.
void OnWindowCreated(MainWindow& window);

// Runs once when the program ends, whichever way it ends. Does nothing: nothing is saved.
void OnProgramEnd();

// Runs OnProgramEnd (once over the whole process), hands the clipboard over and ends the
// process with `exitCode` at once, without static destructors and without waiting for any
// thread.
[[noreturn]] void EndProgramNow(int exitCode);

// Starts the toolkit, watches the clipboard for the hand-over, creates and shows the window
// (then calls `onShown`, if given, on the GUI thread), runs the event loop until the window
// is closed, and ends the process with exit code 0. Never returns.
[[noreturn]] void RunProgram(ProgramParts parts = {},
                             const std::function<void(ProgramWindow&)>& onShown = {});

// The program's entry: RunProgram with the program's own parts. Ends the process with 0
// when the window is gone (255 without a display); never returns.
int ProgramMain();

}  // namespace trawler

#endif  // TRAWLER_APP_PROGRAM_H_
