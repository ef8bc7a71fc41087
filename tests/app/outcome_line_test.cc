// The window says what a search came to when its list stays empty: the real window, the
// program's site routines on real worker threads, requests through http_proxy to the fixture
// sites. A dead site, a page of another shape and a real zero each paint their own line in
// the empty list; the line goes with the next search; with rows nothing is painted. And the
// window's requests run under their total time limits.
//
// With TRAWLER_SCREENSHOT_DIR set, each case leaves a picture of the window there
// (outcome-line-N.png), to look at.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <string>

#include "app_test_support.h"
#include "search/search_outcome.h"
#include "tests/support/fixture_sites.h"
#include "web/transport.h"

namespace trawler::test {
namespace {

using namespace Qt::StringLiterals;

class OutcomeLineTest : public RealProgramTest {
 protected:
  // Notes the total time limit each search worker runs its requests under.
  SiteRoutine WrapRoutine(SiteRoutine routine) override {
    return [this, routine = std::move(routine)](ControlsPort& port, const PageCounter& page) {
      workerLimitMs_ = CurrentTransportSettings().totalTimeoutMs;
      routine(port, page);
    };
  }

  // Searches site `site` for "abc" and waits for the search to end.
  void Search(int site) {
    Window().EngineCombo()->setCurrentIndex(site - 1);
    Window().KeywordEdit()->setText(u"abc"_s);
    QTest::mouseClick(Window().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([this] { return running_ == 0; })) << "the search hangs";
  }

  // Paints the list's rows area as it stands and returns what it drew of the outcome line;
  // `ink` receives whether any text was drawn in the empty area at all.
  QString Painted(bool* ink = nullptr) {
    ResultTable* list = Window().ResultList();
    // A worker's writes hold the list's painting back until the end of the frame.
    EXPECT_TRUE(ProcessEventsUntil([list] { return list->updatesEnabled(); }));
    const QImage image = list->viewport()->grab().toImage();
    if (ink != nullptr) *ink = !InkBox(image, image.rect()).isEmpty();
    return list->PaintedOutcomeLine();
  }

  void KeepScreenshot(int number) {
    const QString dir = qEnvironmentVariable("TRAWLER_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    Window().grab().save(QDir(dir).filePath(u"outcome-line-%1.png"_s.arg(number)));
  }

  std::atomic<long> workerLimitMs_{-1};
};

TEST_F(OutcomeLineTest, EachEmptyListSaysWhatHappenedUntilTheNextSearch) {
  struct Case {
    const char* name;
    int site;
    const char* mode;
    int hits;        // -1: the fixture's 3
    bool deadProxy;  // the proxy (the only way out) refuses every connection
    QString line;
  } const cases[] = {
      {"dead site", 1, "normal", -1, true, u"无法连接 engine1.example：连接被拒绝"_s},
      {"changed layout", 2, "foreign", -1, false, u"页面格式已变：没有找到结果行"_s},
      {"real zero", 3, "normal", 0, false, u"没有结果"_s},
  };
  const std::string proxy = fixture_.ProxyUrl();
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResultTable* list = Window().ResultList();
    // A list with rows first: the failed search must not leave them, nor look like them.
    fixture_.Reset();
    Search(c.site);
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(Painted(), QString()) << "with rows nothing is painted";

    fixture_.SetMode(c.site, c.mode, c.hits);
    if (c.deadProxy) setenv("http_proxy", "http://127.0.0.1:1", 1);
    Search(c.site);
    setenv("http_proxy", proxy.c_str(), 1);
    EXPECT_EQ(list->rowCount(), 0);
    bool ink = false;
    EXPECT_EQ(Painted(&ink), c.line);
    EXPECT_TRUE(ink) << "the line is drawn";
    KeepScreenshot(++number);

    // The next search takes the line away, and its rows show without one.
    fixture_.Reset();
    Search(c.site);
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->OutcomeLine(), QString());
    EXPECT_EQ(Painted(), QString());
  }
}

TEST_F(OutcomeLineTest, WithRowsNothingIsPainted) {
  ResultTable* list = Window().ResultList();
  Search(1);
  ASSERT_EQ(list->rowCount(), 3);
  // An outcome told while rows stand (a second search's zero after another's rows) is not
  // painted over them.
  SearchOutcome zero;
  zero.kind = SearchOutcome::Kind::kNoHits;
  program_.port->ShowSearchOutcome(zero);
  EXPECT_EQ(Painted(), QString());
  // The first row ends a line that was painted.
  program_.port->ClearRows();
  program_.port->ShowSearchOutcome(zero);
  EXPECT_EQ(Painted(), u"没有结果"_s);
  program_.port->AppendRow();
  EXPECT_EQ(list->OutcomeLine(), QString());
  EXPECT_EQ(Painted(), QString());
}

TEST_F(OutcomeLineTest, TheWindowsRequestsHaveTotalTimeLimits) {
  Search(1);
  EXPECT_EQ(workerLimitMs_, 300'000) << "a search worker's requests: 5 min each";

  // A click on a row fetches its detail page on this thread.
  long clickLimitMs = -1;
  const ScopedExchangeObserver observer([&clickLimitMs](const TransportReport&) {
    clickLimitMs = CurrentTransportSettings().totalTimeoutMs;
  });
  ResultTable* list = Window().ResultList();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(list->model()->index(0, 1)).center());
  EXPECT_EQ(clickLimitMs, 30'000) << "a click's request: 30 s";
  EXPECT_TRUE(Window().AddressEdit()->ExactText().startsWith(u"magnet:"_s));
}

}  // namespace
}  // namespace trawler::test
