/*
 * Runs child processes and xdotool without stalling this process's event loop, reads window
 * geometry and dark pixels for layout checks, and builds the two window fixtures. WaitForEnd
 * underlies RunToEnd, which in turn serves Xdotool and XWindowGeometry; FocusedWindowOf and
 * kCloseWays feed xdotool commands aimed at a child program. WindowTest gives CreateProgramWindow
 * recording handlers and workers that run at once. RealProgramTest gives it the program's own
 * routines on counted worker threads, and its TearDown waits for that count to reach zero before
 * destroying the window.
 */
#include "app_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include "search/dispatch.h"
#include "search/site_search.h"

namespace trawler::test {

// Alternates event processing and a wait of up to 20 ms each, so a child asking this process for
// something is answered while it runs. Past the guard the child is killed and given up to five
// seconds to go, and `ended` stays false.
ChildResult WaitForEnd(QProcess& process) {
  const QDeadlineTimer guard(kHangGuardMs);
  while (process.state() != QProcess::NotRunning && !guard.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    process.waitForFinished(20);
  }
  ChildResult result;
  result.ended = process.state() == QProcess::NotRunning;
  if (!result.ended) {
    process.kill();
    process.waitForFinished(5'000);
  }
  result.status = process.exitStatus();
  result.exitCode = process.exitCode();
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

ChildResult RunToEnd(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  // A child that does not start gives a default ChildResult: ended false, exit code -1.
  if (!process.waitForStarted(kHangGuardMs)) return {};
  return WaitForEnd(process);
}

QString Xdotool(const QStringList& arguments, const QProcessEnvironment& environment) {
  const ChildResult result = RunToEnd(QStringLiteral("xdotool"), arguments, environment);
  // EXPECT rather than ASSERT, so the test goes on and the caller still gets the output.
  EXPECT_TRUE(result.ended && result.exitCode == 0)
      << "xdotool " << arguments.join(' ').toStdString() << ": " << result.err.toStdString();
  return QString::fromUtf8(result.out).trimmed();
}

QString FocusedWindowOf(const QProcess& program, const QProcessEnvironment& environment) {
  // Search may list several windows of the pid, one per line, and only the first is used. Both
  // --sync options make xdotool wait, for a visible window and then for the focus.
  const QString window =
      Xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
               QStringLiteral("--pid"), QString::number(program.processId())},
              environment)
          .section('\n', 0, 0);
  Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, environment);
  return window;
}

void ExpectCleanEnd(QProcess& program) {
  const ChildResult end = WaitForEnd(program);
  ASSERT_TRUE(end.ended) << "the program did not end";
  EXPECT_EQ(end.status, QProcess::NormalExit) << end.err.toStdString();
  EXPECT_EQ(end.exitCode, 0) << end.err.toStdString();
}

// The caller replaces %WINDOW% with the window id. 488,13 is the button's centre: 476 + 24/2 and 1
// + 24/2.
const CloseWay kCloseWays[2] = {
    {"Escape", {QStringLiteral("key"), QStringLiteral("Escape")}},
    // CloseButton, "叉", at 476,1 (24 x 24).
    {"CloseButton",
     {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
      QStringLiteral("%WINDOW%"), QStringLiteral("488"), QStringLiteral("13"),
      QStringLiteral("click"), QStringLiteral("1")}},
};

// The condition is tested before any waiting, so one that already holds returns at once.
bool ProcessEventsUntil(const std::function<bool()>& condition, int limitMs) {
  const QDeadlineTimer guard(limitMs);
  while (!condition()) {
    if (guard.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A foreign widget climbs past every parent to null. The window itself also gives null, because
// its own parent is not `window`.
QWidget* ControlOf(QWidget* widget, const QWidget* window) {
  while (widget != nullptr && widget->parentWidget() != window) widget = widget->parentWidget();
  return widget;
}

// The area is clipped to the image so pixel reads stay inside it. Each pixel with gray below 128
// adds a 1x1 rectangle, and uniting with the empty start gives that rectangle, so the first dark
// pixel starts the box.
QRect InkBox(const QImage& image, const QRect& area) {
  QRect ink;
  const QRect inside = area & image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

QRect XWindowGeometry(unsigned long window) {
  const ChildResult xwininfo =
      RunToEnd(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
  EXPECT_TRUE(xwininfo.ended && xwininfo.exitCode == 0) << xwininfo.err.toStdString();
  // Lines such as "  Absolute upper-left X:  389".
  auto field = [&xwininfo](const char* name) {
    for (const QByteArray& line : xwininfo.out.split('\n')) {
      const QByteArray trimmed = line.trimmed();
      if (trimmed.startsWith(name)) return trimmed.mid(qsizetype(qstrlen(name))).trimmed().toInt();
    }
    ADD_FAILURE() << "xwininfo gave no " << name << ": " << xwininfo.out.toStdString();
    return 0;
  };
  return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
          field("Height:")};
}

void WindowTest::SetUp() {
  ProgramParts parts;
  parts.sites = BuiltInSites();
  SiteRoutines routines;
  // One recording routine per built-in site, in table order, so the routine the dispatch picks by
  // index records that site's id.
  for (const SiteDefinition& site : BuiltInSites()) {
    routines.emplace_back([this, id = site.siteId](ControlsPort&, const PageCounter&) {
      startedSites.push_back(id);
    });
  }
  parts.routines = routines;
  // Runs the worker at once on the calling thread and reports it started, so startedSites is
  // filled before the triggering call returns.
  parts.starter = [](std::function<void()> worker) {
    worker();
    return true;
  };
  parts.onCloseClicked = [this] { ++closeClicks; };
  parts.opener = [this](const QUrl& url) {
    openedUrls.push_back(url);
    return opensSucceed;
  };
  program = CreateProgramWindow(std::move(parts));
  program.window->show();
  program.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(program.window.get()));
}

void WindowTest::TearDown() {
  program.dispatch.reset();
  program.port.reset();
  program.window.reset();
}

void RealProgramTest::SetUp() {
  ASSERT_TRUE(fixture_.ok());
  fixture_.UseAsHttpProxy();
  ProgramParts parts;
  parts.sites = Sites();
  parts.hostsInUse = std::make_shared<HostsInUse>();
  SiteRoutines routines = DefaultSiteRoutines(parts.sites, parts.hostsInUse);
  for (SiteRoutine& routine : routines) routine = WrapRoutine(std::move(routine));
  parts.routines = std::move(routines);
  // running_ is raised before the start so TearDown cannot read zero while a worker is being
  // started. It is lowered again when the start fails, since no worker will do it.
  parts.starter = [this](std::function<void()> worker) {
    ++running_;
    const bool started = StartWorker([this, worker = std::move(worker)] {
      worker();
      --running_;
    });
    if (!started) --running_;
    return started;
  };
  parts.onCloseClicked = [] {};
  parts.opener = [](const QUrl&) { return true; };
  program_ = CreateProgramWindow(std::move(parts));
  program_.window->show();
  program_.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(program_.window.get()));
}

void RealProgramTest::TearDown() {
  // Waits for every started worker first, so none still writes to the port or window after they
  // are reset.
  EXPECT_TRUE(ProcessEventsUntil([this] { return running_ == 0; }));
  program_.dispatch.reset();
  program_.port.reset();
  program_.window.reset();
}

}  // namespace trawler::test
