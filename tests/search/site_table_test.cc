// The site table as the one source of sites: a table with a row of its own drives the
// in-memory port, dispatch, the routines and result details with no other change; and
// searches with page counters of their own run side by side in one process.
#include "search/site_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "search/dispatch.h"
#include "search/result_details.h"
#include "search/site_search.h"
#include "search/table_port.h"
#include "tests/support/fixture_sites.h"
#include "text/code_page.h"

namespace trawler {
namespace {

using test::FixtureSites;

// Runs a dispatch's workers at once on the calling thread.
bool RunInPlace(const std::function<void()>& worker) {
  worker();
  return true;
}

// Waits (at most 20 s) until `done` holds.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(SiteTableTest, AFourthRowIsAWholeSite) {
  // A newcomer's row: a site of site 2's shape on a host of its own, which the fixture
  // serves in that shape.
  FixtureSites fixture({.extraArgs = {"--site-host", "2=engine4.example"}});
  ASSERT_TRUE(fixture.ok());
  fixture.UseAsHttpProxy();
  std::vector<SiteDefinition> table(Sites().begin(), Sites().end());
  SiteDefinition fourth = *FindSite(2);
  fourth.engineId = 4;
  fourth.comboCaption = Utf8ToGbk("搜索引擎4");
  fourth.host = "engine4.example";
  table.push_back(fourth);

  TableControlsPort port(table);
  ASSERT_EQ(port.EngineComboItemCount(), 4);
  EXPECT_EQ(port.EngineComboItemValue(3), 4);
  port.SelectEngineIndex(3);
  port.SetKeyword("abc");
  SearchDispatch dispatch(port, DefaultSiteRoutines(table), RunInPlace, table);
  dispatch.OnSearchClicked();
  dispatch.OnNextPageClicked();

  const auto rows = port.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1], Utf8ToGbk("abc 第2页 第1条"));
  port.SelectRow(0);
  OnResultListClicked(port, table);
  EXPECT_EQ(port.TitleText(), rows[0][1]);
  EXPECT_EQ(port.AddressText(), "magnet:?xt=urn:btih:" + rows[0][4].substr(7, 40));

  const auto requests = fixture.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Target(), "http://engine4.example/search/%61%62%63/1");
  EXPECT_EQ(requests[1].Target(), "http://engine4.example/search/%61%62%63/2");
  EXPECT_EQ(requests[2].Target(), "http://engine4.example/" + rows[0][4]);
}

TEST(SiteTableTest, SearchesWithTheirOwnCountersRunSideBySide) {
  FixtureSites fixture;
  ASSERT_TRUE(fixture.ok());
  fixture.UseAsHttpProxy();
  // Slow answers keep both searches in flight at the same time.
  fixture.SetMode(1, "slow", 3, 300);

  struct Search {
    TableControlsPort port;
    std::atomic<bool> done{false};
    SearchDispatch dispatch{port, DefaultSiteRoutines(), [this](std::function<void()> worker) {
                              return StartWorker([this, worker = std::move(worker)] {
                                worker();
                                done = true;
                              });
                            }};
  };
  Search a;
  Search b;
  a.port.SetKeyword("a");
  b.port.SetKeyword("b");
  a.dispatch.CurrentPage().Store(6);
  b.dispatch.CurrentPage().Store(8);
  a.dispatch.OnNextPageClicked();
  b.dispatch.OnNextPageClicked();
  ASSERT_TRUE(WaitFor([&] { return a.done && b.done; }));

  EXPECT_EQ(a.port.Rows().at(0).at(1), Utf8ToGbk("a 第7页 第1条"));
  EXPECT_EQ(b.port.Rows().at(0).at(1), Utf8ToGbk("b 第9页 第1条"));
  std::vector<std::string> targets;
  for (const auto& request : fixture.Requests()) targets.push_back(request.Target());
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"http://engine1.example/search/%61/currentPage/7",
                                               "http://engine1.example/search/%62/currentPage/9"}));
}

}  // namespace
}  // namespace trawler
