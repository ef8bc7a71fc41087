// The site table: its patterns on small pages of the sites' shapes (the fixture's pages are
// matched through the routines in site_search_test.cc); a table with a row of its own drives
// the in-memory port, dispatch, the routines and result details with no other change; and
// searches with page counters of their own run side by side in one process.
#include "search/site_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "search/dispatch.h"
#include "search/result_details.h"
#include "search/site_search.h"
#include "search/table_port.h"
#include "tests/support/fixture_sites.h"
#include "text/code_page.h"
#include "text/regex_matcher.h"

namespace trawler {
namespace {

using test::FixtureSites;

// GBK from UTF-8 source text.
Text G(std::string_view utf8) { return Utf8ToGbk(utf8); }

struct SiteCase {
  const char* name;
  Text pattern;
  Text page;
  std::vector<std::vector<Text>> rows;  // groups 1 to 4 of each match
};

TEST(SiteTableTest, PatternsFindTheRowsOfSmallPages) {
  const SiteCase cases[] = {
      {"site 1",
       FindSite(1, BuiltInSites())->pattern,
       "<table>\n"
       "<tr><td><a href=\"/t/1\" title=\"One\" target=\"_blank\">One</a></td> "
       "<td class=\"files-size\">1.2 GB</td> <td class=\"convert-date\">2024-01-02</td> "
       "<td class=\"action\"><a href=\"/d/1\" class=\"btn\" title=\"get\">go</a></td></tr>\n"
       // Upper-case tags and attribute names.
       "<TR><TD><A HREF=\"/t/2\" TITLE=\"Two\" TARGET=\"_blank\">Two</A></TD> "
       "<TD CLASS=\"files-size\">3 MB</TD> <TD CLASS=\"convert-date\">2024-02-03</TD> "
       "<TD CLASS=\"action\"><A HREF=\"/d/2\" CLASS=\"btn\" TITLE=\"get\">go</A></TD></TR>\n"
       // A row broken by a line feed does not match.
       "<tr><td><a href=\"/t/3\" title=\"Three\" target=\"_blank\">Three</a></td>\n "
       "<td class=\"files-size\">5 KB</td> <td class=\"convert-date\">2024-03-04</td> "
       "<td class=\"action\"><a href=\"/d/3\" class=\"btn\" title=\"get\">go</a></td></tr>\n"
       "<tr><td><a href=\"/t/4\" title=\"" +
           G("第四") +
           "\" target=\"_blank\">x</a></td> "
           "<td class=\"files-size\">7 GB</td> <td class=\"convert-date\">2024-04-05</td> "
           "<td class=\"action\"><a href=\"/d/4\" class=\"btn\" title=\"get\">go</a></td></tr>\n",
       {{"One", "1.2 GB", "2024-01-02", "/d/1"},
        {"Two", "3 MB", "2024-02-03", "/d/2"},
        {G("第四"), "7 GB", "2024-04-05", "/d/4"}}},
      {"site 2",
       FindSite(2, BuiltInSites())->pattern,
       "<tr><td class=\"name\">One</td><td class=\"size\">1 GB</td><td class=\"date\">d1</td>"
       "<td class=\"action\"><a href=\"/d/1\" title=\"x\">go</a></td></tr>\n"
       "<TR><TD CLASS=\"NAME\">Two</TD><TD CLASS=\"SIZE\">2 GB</TD><TD CLASS=\"DATE\">d2</TD>"
       "<TD CLASS=\"ACTION\"><A HREF=\"/d/2\" TITLE=\"x\">go</A></TD></TR>\n"
       "<tr><td class=\"name\">Three</td><td class=\"size\">3 GB</td>\n<td class=\"date\">d3"
       "</td><td class=\"action\"><a href=\"/d/3\" title=\"x\">go</a></td></tr>\n"
       // A cell that is empty gives an empty group.
       "<tr><td class=\"name\"></td><td class=\"size\">4 GB</td><td class=\"date\">d4</td>"
       "<td class=\"action\"><a href=\"/d/4\" title=\"x\">go</a></td></tr>\n",
       {{"One", "1 GB", "d1", "/d/1"}, {"Two", "2 GB", "d2", "/d/2"}, {"", "4 GB", "d4", "/d/4"}}},
      {"site 3",
       FindSite(3, BuiltInSites())->pattern,
       G("<dl><dt><a href=\"/h/1\" target=\"_blank\">名字一</a></dd></dt><dd><span>"
         "<a href=\"magnet:?xt=urn:btih:AAA\">磁力</a></span><span>创建时间&nbsp;:&nbsp;"
         "<b>2024-01-02</b></span><span>文件大小&nbsp;:&nbsp;<b>1.5 GB</b></span></dd>\n"
         "<DL><DT><A HREF=\"/h/2\" TARGET=\"_BLANK\">名字二</A></DD></DT><DD><SPAN>"
         "<A HREF=\"magnet:?xt=urn:btih:BBB\">磁力</A></SPAN><SPAN>创建时间&NBSP;:&NBSP;"
         "<B>2024-02-03</B></SPAN><SPAN>文件大小&NBSP;:&NBSP;<B>700 MB</B></SPAN></DD>\n"
         "<dl><dt><a href=\"/h/3\" target=\"_blank\">名字三</a></dd></dt><dd><span>"
         "<a href=\"magnet:?xt=urn:btih:CCC\">磁力</a></span>\n<span>创建时间&nbsp;:&nbsp;"
         "<b>2024-03-04</b></span><span>文件大小&nbsp;:&nbsp;<b>2 GB</b></span></dd>\n"),
       {{G("名字一"), "magnet:?xt=urn:btih:AAA", "2024-01-02", "1.5 GB"},
        {G("名字二"), "magnet:?xt=urn:btih:BBB", "2024-02-03", "700 MB"}}},
  };
  for (const auto& c : cases) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Create(c.pattern, c.page)) << c.name;
    ASSERT_EQ(matcher.MatchCount(), static_cast<int>(c.rows.size())) << c.name;
    EXPECT_EQ(matcher.SubMatchCount(), 4) << c.name;
    for (int i = 1; i <= matcher.MatchCount(); ++i) {
      for (int g = 1; g <= 4; ++g) {
        EXPECT_EQ(matcher.SubMatchText(i, g), c.rows[i - 1][g - 1])
            << c.name << " match " << i << " group " << g;
      }
    }
  }
}

TEST(SiteTableTest, HostilePageEndsAndKeepsEarlierMatches) {
  // Two good rows, then 1 MiB on one line of rows that lack their file size: every opener
  // tries every later one as the end of its first group, and every such try runs a lazy
  // ".*?" to the end of the line. The run stops at the engine's backtracking limit; the rows
  // before stay.
  Text page =
      G("<a target=\"_blank\">甲</a></dd></dt><dd><span><a href=\"m1\">"
        "创建时间&nbsp;:&nbsp;<b>t1</b>文件大小&nbsp;:&nbsp;<b>s1</b>\n"
        "<a target=\"_blank\">乙</a></dd></dt><dd><span><a href=\"m2\">"
        "创建时间&nbsp;:&nbsp;<b>t2</b>文件大小&nbsp;:&nbsp;<b>s2</b>\n");
  const Text opener =
      G("target=\"_blank\">x</a></dd></dt><dd><span><a href=\"y\" 创建时间&nbsp;:&nbsp;<b>t</b> ");
  while (page.size() < (1u << 20)) page += opener;
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create(FindSite(3, BuiltInSites())->pattern, page));
  ASSERT_EQ(matcher.MatchCount(), 2);
  EXPECT_EQ(matcher.SubMatchText(1, 1), G("甲"));
  EXPECT_EQ(matcher.SubMatchText(2, 4), "s2");
  EXPECT_FALSE(matcher.matches->Complete());
}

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
  std::vector<SiteDefinition> table(BuiltInSites().begin(), BuiltInSites().end());
  SiteDefinition fourth = *FindSite(2, BuiltInSites());
  fourth.siteId = 4;
  fourth.comboCaption = Utf8ToGbk("搜索引擎4");
  fourth.hosts = {"http://engine4.example"};
  table.push_back(fourth);

  TableControlsPort port(table);
  ASSERT_EQ(port.EngineComboItemCount(), 4);
  EXPECT_EQ(port.EngineComboItemValue(3), 4);
  port.SelectSiteIndex(3);
  port.SetKeyword("abc");
  SearchDispatch dispatch(port, table, DefaultSiteRoutines(table), RunInPlace);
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
    TableControlsPort port{BuiltInSites()};
    std::atomic<bool> done{false};
    SearchDispatch dispatch{port, BuiltInSites(), DefaultSiteRoutines(BuiltInSites()),
                            [this](std::function<void()> worker) {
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
  std::vector<std::string> targets = fixture.Targets();
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"http://engine1.example/search/%61/currentPage/7",
                                               "http://engine1.example/search/%62/currentPage/9"}));
}

}  // namespace
}  // namespace trawler
