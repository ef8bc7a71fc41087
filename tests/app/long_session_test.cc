// A long session in the real window: two thousand searches with clicks on their rows, as a
// user makes them over a day, against the fixture sites. The window's idle memory must not
// grow with them (checked in plain builds; see kMemoryMeasurable). Prints the figures.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <fstream>
#include <iostream>
#include <string>

#include "app_test_support.h"
#include "tests/support/support.h"

namespace trawler::test {
namespace {

// The resident memory of this process in KiB (VmRSS), -1 when it cannot be read.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

using LongSessionTest = RealProgramTest;

TEST_F(LongSessionTest, TwoThousandSearchesWithClicksLeaveTheIdleMemoryAsItWas) {
  QWindow* handle = Window().windowHandle();
  ResultTable& list = *Window().ResultList();
  const QPoint search = Window().SearchButton()->mapTo(&Window(), QPoint(10, 10));
  Window().KeywordEdit()->setText(QStringLiteral("abc"));
  // Each round: Search takes the focus from the list, a click on a row gives it back (and,
  // on sites 1 and 2, fetches the row's detail page).
  auto round = [&](int i) {
    Window().EngineCombo()->setCurrentIndex(i % 3);
    QTest::mouseClick(handle, Qt::LeftButton, {}, search);
    ASSERT_TRUE(ProcessEventsUntil([this] { return running_ == 0; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(list.rowCount(), 3);
    const QRect row = list.visualRect(list.model()->index(i % 3, 1));
    QTest::mouseClick(handle, Qt::LeftButton, {}, list.viewport()->mapTo(&Window(), row.center()));
    ASSERT_FALSE(Window().AddressEdit()->ExactText().isEmpty());
  };
  auto idleKib = [] {
    QTest::qWait(200);
    return ResidentKib();
  };
  // The first search on each site sets up what a process does once (libcurl, the code-page
  // tables, the site's compiled pattern, the glyphs of the Chinese names, the workers'
  // allocator arenas): memory after start is measured after those three.
  for (int i = 0; i < 3; ++i) round(i);
  if (HasFatalFailure()) return;
  const long startKib = idleKib();
  QElapsedTimer clock;
  clock.start();
  constexpr int kRounds = 2000;
  for (int i = 0; i < kRounds; ++i) {
    round(i);
    if (HasFatalFailure()) return;
  }
  const long endKib = idleKib();
  std::cout << "long session: " << kRounds << " searches with clicks in " << clock.elapsed()
            << " ms; idle resident memory " << startKib << " KiB after start, " << endKib
            << " KiB after them\n";
  ASSERT_GT(startKib, 0);
  if (kMemoryMeasurable) {
    EXPECT_LE(endKib - startKib, 2 * 1024);
  }
}

}  // namespace
}  // namespace trawler::test
