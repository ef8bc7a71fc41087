// The search runner as trawler-cli and trawler-feed drive it: many site-page searches and
// address requests on worker threads, read by one thread that polls for blocks and redraws
// the progress line meanwhile. Built without a window, so ThreadSanitizer sees every access
// to the run's shared state: progress read while workers complete blocks must be locked.
#include "search/search_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "search/site_table.h"
#include "tests/support/fixture_sites.h"
#include "text/code_page.h"

namespace trawler {
namespace {

TEST(SearchRunnerTest, ProgressIsReadWhileBlocksCompleteAndCountsEveryOne) {
  test::FixtureSites fixture;
  ASSERT_TRUE(fixture.ok());
  setenv("http_proxy", fixture.ProxyUrl().c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  // Short answers spread over time, so that blocks complete while progress is read.
  for (int site = 1; site <= 3; ++site) fixture.SetMode(site, "slow", 3, 20);

  SearchPlan plan;
  plan.sites = BuiltInSites();
  plan.siteIds = {1, 2, 3};
  plan.keyword = Utf8ToGbk("进度");
  plan.pageCount = 4;
  plan.resolveAddresses = true;
  SearchRun run(plan);

  std::set<std::pair<int, std::int32_t>> blocks;
  int polls = 0;
  RunProgress last;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!run.Finished() && std::chrono::steady_clock::now() < deadline) {
    const RunProgress progress = run.Progress();
    ++polls;
    // Counts only grow, and never pass their totals.
    EXPECT_GE(progress.searchesDone, last.searchesDone);
    EXPECT_GE(progress.addressesDone, last.addressesDone);
    EXPECT_LE(progress.searchesDone, progress.searches);
    EXPECT_LE(progress.addressesDone, progress.addresses);
    last = progress;
    if (const std::optional<Block> block = run.NextBlock(std::chrono::milliseconds(2))) {
      blocks.emplace(block->siteId, block->page);
      EXPECT_EQ(block->rows.size(), 3u) << "site " << block->siteId << " page " << block->page;
      EXPECT_EQ(block->addresses.size(), block->rows.size());
    }
  }
  ASSERT_TRUE(run.Finished()) << "the run did not end within a minute";
  EXPECT_EQ(blocks.size(), 12u);  // 3 sites x 4 pages, each handed out once
  const RunProgress done = run.Progress();
  EXPECT_EQ(done.searches, 12);
  EXPECT_EQ(done.searchesDone, 12);
  EXPECT_EQ(done.addresses, 36);  // 3 hits a page
  EXPECT_EQ(done.addressesDone, 36);
  EXPECT_GT(polls, 12) << "progress was meant to be read while blocks completed";
}

}  // namespace
}  // namespace trawler
