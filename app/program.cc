#include "app/program.h"

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/clipboard_handover.h"
#include "search/result_details.h"
#include "search/site_files.h"
#include "search/site_search.h"
#include "web/transport.h"

namespace trawler {
namespace {

std::once_flag programEndOnce;

// The end processing, whichever way the process ends: OnProgramEnd once, then the toolkit's
// part, the clipboard handed over to the keeper. Neither waits.
void EndProcessing() {
  std::call_once(programEndOnce, OnProgramEnd);
  HandOverClipboard();
}

// Messages the toolkit gives while QApplication starts are held back: when it cannot reach
// a display it warns two or three times and then gives a fatal message that would abort the
// process with a core dump. Held back, they become one clear line and exit code 255; when
// the start succeeds they are passed on as they came.
struct HeldMessage {
  QtMsgType type;
  QByteArray file;
  int line;
  QByteArray function;
  QByteArray category;
  QString text;
};

std::mutex heldMutex;
std::vector<HeldMessage> heldMessages;
QtMessageHandler passOnHandler = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type == QtFatalMsg) {
    // The one fatal message of QApplication's start: no window system could be reached.
    const QByteArray display = qgetenv("DISPLAY");
    const std::string line =
        display.isEmpty()
            ? std::string(
                  "trawler: no display to connect to (DISPLAY is not set): the window "
                  "cannot be shown\n")
            : "trawler: cannot connect to display \"" + display.toStdString() +
                  "\": the window cannot be shown\n";
    // Nothing is left to do when stderr cannot be written: the exit code still says it.
    (void)std::fputs(line.c_str(), stderr);
    (void)std::fflush(stderr);
    _exit(255);
  }
  const std::lock_guard<std::mutex> lock(heldMutex);
  heldMessages.push_back({type, QByteArray(context.file), context.line,
                          QByteArray(context.function), QByteArray(context.category), message});
}

void PassOnHeldMessages() {
  qInstallMessageHandler(passOnHandler);
  std::vector<HeldMessage> held;
  {
    const std::lock_guard<std::mutex> lock(heldMutex);
    held.swap(heldMessages);
  }
  if (passOnHandler == nullptr) return;
  for (const HeldMessage& message : held) {
    const QMessageLogContext context(
        message.file.isNull() ? nullptr : message.file.constData(), message.line,
        message.function.isNull() ? nullptr : message.function.constData(),
        message.category.constData());
    passOnHandler(message.type, context, message.text);
  }
}

// Runs `work` with this thread's transport settings, its requests limited to `limitMs` in
// all unless a stricter limit is set already.
template <typename Work>
void WithTotalLimit(long limitMs, const Work& work) {
  TransportSettings settings = CurrentTransportSettings();
  if (settings.totalTimeoutMs <= 0 || settings.totalTimeoutMs > limitMs) {
    settings.totalTimeoutMs = limitMs;
  }
  const ScopedTransportSettings scoped(settings);
  work();
}

}  // namespace

QUrl UsagePageUrl() {
  const QDir programDir(QCoreApplication::applicationDirPath());
  return QUrl::fromLocalFile(
      QDir::cleanPath(programDir.absoluteFilePath(QStringLiteral("../share/trawler/usage.html"))));
}

void OnWindowCreated(MainWindow& window) { SetComboSelection(*window.EngineCombo(), 0); }

void OnProgramEnd() {}

void EndProgramNow(int exitCode) {
  EndProcessing();
  (void)std::fflush(nullptr);
  _exit(exitCode);
}

std::span<const SiteDefinition> ProgramSites() {
  // Loaded once, on the first call (ProgramMain makes it at start); the problems of site
  // files go to stderr that once, and the window starts with the sites that are valid.
  static const SiteTable table = [] {
    SiteTable loaded = LoadProgramSites();
    for (const SiteFile& file : loaded.invalidFiles) {
      for (const SiteProblem& problem : file.problems) {
        (void)std::fputs((problem.Text() + "\n").c_str(), stderr);
      }
    }
    (void)std::fflush(stderr);
    return loaded;
  }();
  return table.sites;
}

ProgramWindow CreateProgramWindow(ProgramParts parts) {
  ProgramWindow program;
  const std::span<const SiteDefinition> sites = parts.sites.empty() ? ProgramSites() : parts.sites;
  if (parts.hostsInUse) program.hostsInUse = std::move(parts.hostsInUse);
  program.window = std::make_unique<MainWindow>(sites, UsagePageUrl(), std::move(parts.opener));
  program.port = std::make_unique<QtControlsPort>(*program.window);
  WorkerStarter starter = parts.starter ? std::move(parts.starter) : WorkerStarter(StartWorker);
  program.dispatch = std::make_unique<SearchDispatch>(
      *program.port, sites,
      parts.routines ? std::move(*parts.routines) : DefaultSiteRoutines(sites, program.hostsInUse),
      [starter = std::move(starter)](std::function<void()> worker) {
        return starter(
            [worker = std::move(worker)] { WithTotalLimit(kSearchRequestLimitMs, worker); });
      });

  SearchDispatch* dispatch = program.dispatch.get();
  ControlsPort* port = program.port.get();
  WindowHandlers handlers;
  handlers.onSearchClicked = [dispatch] { dispatch->OnSearchClicked(); };
  handlers.onNextPageClicked = [dispatch] { dispatch->OnNextPageClicked(); };
  HostsInUse* inUse = program.hostsInUse.get();
  handlers.onResultListClicked = [port, sites, inUse] {
    WithTotalLimit(kClickRequestLimitMs,
                   [port, sites, inUse] { OnResultListClicked(*port, sites, inUse); });
  };
  handlers.onCloseClicked = parts.onCloseClicked ? std::move(parts.onCloseClicked)
                                                 : std::function<void()>([] { EndProgramNow(0); });
  program.window->SetHandlers(std::move(handlers));

  OnWindowCreated(*program.window);
  return program;
}

void RunProgram(ProgramParts parts, const std::function<void(ProgramWindow&)>& onShown) {
  // libcurl's global set-up before any thread exists.
  InitTransport();
  // A library that calls exit() still ends the program through the end processing.
  // It cannot fail here: the C library has room for at least 32 registrations.
  (void)std::atexit(EndProcessing);

  passOnHandler = qInstallMessageHandler(StartupMessageHandler);
  // The program reads no command line: the toolkit gets only the program's name.
  static int argc = 1;
  static auto programName = std::to_array("trawler");
  static std::array<char*, 2> argv{programName.data(), nullptr};
  QApplication application(argc, argv.data());
  PassOnHeldMessages();
  // What the program copies stays pasteable after it ends (X11).
  WatchClipboard(*QGuiApplication::clipboard(), ClipboardKeeperPath());

  ProgramWindow program = CreateProgramWindow(std::move(parts));
  program.window->show();
  program.window->activateWindow();
  if (onShown) onShown(program);
  QApplication::exec();

  // The window is closed but kept, and so is the port: workers may still be waiting on a
  // hand-over to this thread. They end with the process.
  EndProgramNow(0);
}

int ProgramMain() {
  ProgramParts parts;
  parts.sites = ProgramSites();
  RunProgram(std::move(parts));
}

}  // namespace trawler
