// A site's hosts tried in order through the real request path: the fixture sites answer as
// engine1.example (normal) while engine2.example and engine3.example are dead hosts (their
// connections reset at once).
#include "search/mirrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture_sites.h"
#include "text/code_page.h"
#include "web/http_exchange.h"

namespace trawler {
namespace {

constexpr const char* kLive = "http://engine1.example";
constexpr const char* kDead = "http://engine2.example";
constexpr const char* kAlsoDead = "http://engine3.example";

TEST(MirrorsTest, HostsAreTriedInOrderUntilOneAnswers) {
  test::FixtureSites fixture;
  ASSERT_TRUE(fixture.ok());
  fixture.UseAsHttpProxy();
  fixture.SetMode(2, "down");
  fixture.SetMode(3, "down");

  struct Case {
    const char* why;
    std::vector<std::string> hosts;
    bool withHostsInUse;
    std::string inUseBefore;  // the host in use before the search ("" for none)
    std::string path;
    std::string served;       // the host FetchFromHosts returns
    std::string inUseAfter;   // what HostsInUse then names ("" for none)
    std::vector<std::string> skipped;
    std::vector<std::string> requested;  // the hosts asked, in order
  } const cases[] = {
      {"a dead first host is skipped for the next",
       {kDead, kLive}, true, "", "/search/abc/currentPage/1",
       kLive, kLive, {kDead}, {kDead, kLive}},
      {"no host answers: the last one is the site's, and none is remembered",
       {kDead, kAlsoDead}, true, "", "/search/abc/currentPage/1",
       kAlsoDead, "", {kDead}, {kDead, kAlsoDead}},
      {"a 404 is the site's answer: no fallback",
       {kLive, kDead}, true, "", "/no/such/page",
       kLive, kLive, {}, {kLive}},
      {"the host in use is tried first",
       {kDead, kLive}, true, kLive, "/search/abc/currentPage/1",
       kLive, kLive, {}, {kLive}},
      {"without a HostsInUse the first that answers serves",
       {kLive, kDead}, false, "", "/search/abc/currentPage/1",
       kLive, "", {}, {kLive}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fixture.Reset();
    fixture.SetMode(2, "down");
    fixture.SetMode(3, "down");
    SiteDefinition site = BuiltInSites()[0];
    site.hosts = c.hosts;
    HostsInUse inUse;
    if (!c.inUseBefore.empty()) inUse.Remember(site.siteId, c.inUseBefore);
    std::vector<std::string> skipped;
    const ScopedHostSkipObserver observer([&](const HostSkip& skip) {
      EXPECT_EQ(skip.siteId, 1);
      EXPECT_FALSE(skip.why.empty());
      skipped.push_back(skip.host);
    });
    std::vector<std::string> requested;
    Text page;
    const std::string served =
        FetchFromHosts(site, c.withHostsInUse ? &inUse : nullptr, [&](const std::string& origin) {
          requested.push_back(origin);
          page = FetchPageText(Utf8ToGbk(origin + c.path));
        });
    EXPECT_EQ(served, c.served);
    EXPECT_EQ(inUse.Get(1), c.inUseAfter);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(requested, c.requested);
    EXPECT_EQ(page.empty(), c.served != kLive);
  }
}

}  // namespace
}  // namespace trawler
