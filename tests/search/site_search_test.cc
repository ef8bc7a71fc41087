// The three site routines against the fixture sites, through the real request path: the
// routines' requests go to http://engineN.example/..., which http_proxy sends to the fixture.
#include "search/site_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "search/dispatch.h"
#include "search/search_outcome.h"
#include "search/table_port.h"
#include "tests/support/fixture_sites.h"
#include "text/code_page.h"
#include "web/transport.h"

namespace trawler {
namespace {

using test::FixtureSites;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SiteSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture_.ok());
    fixture_.UseAsHttpProxy();
  }

  // Runs site `site` with `keyword` (UTF-8) on `page` and returns the rows.
  std::vector<TableControlsPort::Row> Search(int site, const std::string& keyword, int page = 1) {
    port_.SelectSiteIndex(site - 1);
    port_.SetKeyword(Utf8ToGbk(keyword));
    const PageCounter counter(page);
    DefaultSiteRoutines(BuiltInSites())[site - 1](port_, counter);
    return port_.Rows();
  }

  FixtureSites fixture_;
  TableControlsPort port_{BuiltInSites()};
};

struct SiteCase {
  int site;
  const char* method;
  // The targets the routine requests for keyword "abc" on page 2, in order.
  std::vector<std::string> targets;
};

TEST_F(SiteSearchTest, RequestsAndRowsOfEachSite) {
  const std::vector<SiteCase> cases = {
      {1, "GET", {"http://engine1.example/search/%61%62%63/currentPage/2"}},
      {2, "GET", {"http://engine2.example/search/%61%62%63/2"}},
      // Site 3 posts the keyword to its front page, then to the result page of the key
      // that the front page links.
      {3, "POST", {"http://engine3.example/", "http://engine3.example/search/KEY/2/0.html"}},
  };
  const std::regex site1Link(R"(http://engine1\.example/detail/[0-9A-F]{40}\.html)");
  const std::regex site2Link(R"(detail/[0-9A-F]{40}\.html)");
  const std::regex magnet(R"(magnet:\?xt=urn:btih:[0-9A-F]{40})");
  for (const SiteCase& c : cases) {
    SCOPED_TRACE("site " + std::to_string(c.site));
    fixture_.Reset();
    const auto rows = Search(c.site, "abc", 2);

    const auto requests = fixture_.Requests();
    ASSERT_EQ(requests.size(), c.targets.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].Method(), c.method);
      if (c.site == 3 && i == 1) {
        EXPECT_THAT(requests[i].Target(),
                    ::testing::MatchesRegex("http://engine3\\.example/search/[^/]+/2/0\\.html"));
      } else {
        EXPECT_EQ(requests[i].Target(), c.targets[i]);
      }
      EXPECT_EQ(requests[i].body, c.site == 3 ? "keyword=%61%62%63" : "");
    }

    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      EXPECT_EQ(rows[i][0], n);
      // Name, size, date in columns 1-3 whatever order the site's groups come in.
      EXPECT_EQ(rows[i][1], Utf8ToGbk("abc 第2页 第" + n + "条"));
      EXPECT_EQ(rows[i][2], "1." + n + " GB");
      EXPECT_EQ(rows[i][3], "2026-12-0" + n);
      const std::regex& link = c.site == 1 ? site1Link : c.site == 2 ? site2Link : magnet;
      EXPECT_TRUE(std::regex_match(rows[i][4], link)) << rows[i][4];
    }
  }
}

TEST_F(SiteSearchTest, KeywordIsEncodedAsUtf8Escapes) {
  struct Case {
    int site;
    std::string keyword;
    std::string expected;  // in the target (sites 1, 2) or the body (site 3)
  } const cases[] = {
      // An empty keyword still sends a request, with an empty segment.
      {1, "", "http://engine1.example/search//currentPage/1"},
      {1, "a b", "http://engine1.example/search/%61%20%62/currentPage/1"},
      // The box's text as it stands: outer spaces are neither trimmed nor collapsed.
      {1, " a ", "http://engine1.example/search/%20%61%20/currentPage/1"},
      {2, "a b", "http://engine2.example/search/%61%20%62/1"},
      {3, "a b", "keyword=%61%20%62"},
      // Chinese is sent as its UTF-8 bytes, not its GBK ones.
      {2, "中", "http://engine2.example/search/%E4%B8%AD/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("site " + std::to_string(c.site) + " keyword '" + c.keyword + "'");
    fixture_.Reset();
    Search(c.site, c.keyword);
    const auto requests = fixture_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(c.site == 3 ? requests[0].body : requests[0].Target(), c.expected);
  }
}

TEST_F(SiteSearchTest, ListIsEmptyWhenTheSiteGivesNoHits) {
  // Rows of an earlier search must go even when the new request fails. (A page cut short
  // keeps the hits that arrived, so modes that break a page midway do not belong here.)
  const char* modes[] = {"foreign", "redirectloop", "redirectfile"};
  for (int site = 1; site <= 3; ++site) {
    for (const char* mode : modes) {
      SCOPED_TRACE("site " + std::to_string(site) + " mode " + mode);
      fixture_.SetMode(site, "normal");
      ASSERT_EQ(Search(site, "abc").size(), 3u);
      fixture_.SetMode(site, mode);
      EXPECT_THAT(Search(site, "abc"), IsEmpty());
    }
  }
}

TEST_F(SiteSearchTest, DeadSiteLeavesTheListEmpty) {
  ASSERT_EQ(Search(1, "abc").size(), 3u);
  // A proxy that refuses connections: nothing answers at all.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  EXPECT_THAT(Search(1, "abc"), IsEmpty());
}

TEST_F(SiteSearchTest, Site3WithoutKeyRequestsAnEmptyKeySegment) {
  fixture_.SetMode(3, "nomarker");
  Search(3, "abc");
  const auto requests = fixture_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Target(), "http://engine3.example/search//1/0.html");
}

// A keyword box whose text changes after the first read.
class ChangingKeywordPort : public TableControlsPort {
 public:
  ChangingKeywordPort() : TableControlsPort(BuiltInSites()) {}
  Text KeywordText() override { return reads_++ == 0 ? "a" : "b"; }

 private:
  std::atomic<int> reads_{0};
};

TEST_F(SiteSearchTest, Site3ReadsTheKeywordAgainForItsSecondRequest) {
  ChangingKeywordPort port;
  port.SelectSiteIndex(2);
  SearchSite(*FindSite(3, BuiltInSites()), port, PageCounter(1));
  const auto requests = fixture_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "keyword=%61");
  EXPECT_EQ(requests[1].body, "keyword=%62");
}

TEST_F(SiteSearchTest, PageCounterIsReadWhenTheUrlIsBuilt) {
  Search(2, "x", 7);
  Search(3, "x", 9);
  const auto requests = fixture_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Target(), "http://engine2.example/search/%78/7");
  EXPECT_THAT(requests[2].Target(), ::testing::EndsWith("/9/0.html"));
}

TEST_F(SiteSearchTest, Site3ReadsTheCounterAfterItsFirstRequest) {
  // A Next page click while the key page is loading: the result page asks for the new page.
  PageCounter counter(1);
  {
    const ScopedExchangeObserver raiseOnFirstAnswer([&counter](const TransportReport&) {
      if (counter.Load() == 1) counter.Store(4);
    });
    port_.SelectSiteIndex(2);
    port_.SetKeyword("x");
    SearchSite(*FindSite(3, BuiltInSites()), port_, counter);
  }
  const auto requests = fixture_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].Target(), ::testing::EndsWith("/4/0.html"));
}

TEST_F(SiteSearchTest, Site3FindsItsKeyMarkersWithoutRegardToCase) {
  // A row of site 3's shape whose key page is a fixture answer with the markers in upper
  // case; the result page of the key is then asked for on the same server.
  const std::string host = "127.0.0.1:" + std::to_string(fixture_.port());
  SiteDefinition site = *FindSite(3, BuiltInSites());
  site.hosts = {"http://" + host};
  site.keyPagePath = "/raw?body=%3Ca%20href%3D%22/SEARCH/K1/1/0.HTML%22%3E";
  SearchSite(site, port_, PageCounter(1));
  const auto requests = fixture_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].Target(), ::testing::EndsWith("/search/K1/1/0.html"));
}

// What each search came to, as the window's empty list says it: a real zero, a page of
// another shape, a site that cannot be reached or answers an error each have their own line.
TEST_F(SiteSearchTest, EachSearchTellsItsOutcome) {
  using Kind = SearchOutcome::Kind;
  struct Case {
    const char* name;
    int site;
    const char* mode;
    int hits;                 // hits per page; -1: the fixture's 3
    const char* keyPagePath;  // site 3 only: another key page; nullptr: its own
    bool deadProxy;           // the proxy refuses every connection
    Kind kind;
    const char* line;  // UTF-8
  } const cases[] = {
      {"hits", 1, "normal", -1, nullptr, false, Kind::kRows, ""},
      {"real zero on site 1", 1, "normal", 0, nullptr, false, Kind::kNoHits, "没有结果"},
      {"real zero on site 2", 2, "normal", 0, nullptr, false, Kind::kNoHits, "没有结果"},
      {"real zero on site 3", 3, "normal", 0, nullptr, false, Kind::kNoHits, "没有结果"},
      // A page of another shape holds neither rows nor the site's "nothing found".
      {"changed layout on site 1", 1, "foreign", -1, nullptr, false, Kind::kNoRows,
       "页面格式已变：没有找到结果行"},
      {"changed layout on site 2", 2, "foreign", -1, nullptr, false, Kind::kNoRows,
       "页面格式已变：没有找到结果行"},
      // Site 3's front page without the link to its result page: the empty key's result
      // page is a real zero, but the search never reached the keyword's results.
      {"no key on site 3", 3, "nomarker", -1, nullptr, false, Kind::kNoKey,
       "页面格式已变：没有找到搜索键"},
      {"dead site", 2, "normal", -1, nullptr, true, Kind::kNoAnswer,
       "无法连接 engine2.example：连接被拒绝"},
      {"redirect loop", 1, "redirectloop", -1, nullptr, false, Kind::kNoAnswer,
       "无法连接 engine1.example：重定向次数过多"},
      // The first failed request decides: the key page's 404, not the result page after it.
      {"error answer", 3, "normal", -1, "/nosuch", false, Kind::kHttpError,
       "engine3.example 回答错误：HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture_.Reset();
    fixture_.SetMode(c.site, c.mode, c.hits);
    SiteDefinition site = *FindSite(c.site, BuiltInSites());
    if (c.keyPagePath != nullptr) site.keyPagePath = c.keyPagePath;
    setenv("http_proxy", c.deadProxy ? "http://127.0.0.1:1" : fixture_.ProxyUrl().c_str(), 1);
    port_.SelectSiteIndex(c.site - 1);
    port_.SetKeyword("abc");
    SearchSite(site, port_, PageCounter(1));
    const std::optional<SearchOutcome> outcome = port_.LastOutcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, c.kind);
    EXPECT_EQ(outcome->rows, c.kind == Kind::kRows ? 3 : 0);
    EXPECT_EQ(GbkToUtf8(OutcomeLine(*outcome)), c.line);
  }
  // The next search starts without one.
  port_.ClearRows();
  EXPECT_FALSE(port_.LastOutcome().has_value());
}

TEST_F(SiteSearchTest, ATimedOutSiteTellsSo) {
  fixture_.SetMode(1, "silent");
  TransportSettings quick;
  quick.connectTimeoutMs = 2000;
  quick.idleTimeSeconds = 1;
  quick.totalTimeoutMs = 2000;
  const ScopedTransportSettings settings(quick);
  Search(1, "abc");
  ASSERT_TRUE(port_.LastOutcome().has_value());
  EXPECT_EQ(GbkToUtf8(OutcomeLine(*port_.LastOutcome())), "无法连接 engine1.example：请求超时");
}

}  // namespace
}  // namespace trawler
