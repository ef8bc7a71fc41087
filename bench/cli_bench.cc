// trawler-cli with --site all --magnet over pages of 50 hits per site, through the fixture
// sites answering every request after 20 ms: the wall time of the real program (a child
// process; its searches and address requests run at the same time, at most 4 per site)
// beside the same work done one request at a time in this process (each site's search, then
// each hit's address as a click on its row fetches it, one after another).
//
// Sites 1 and 2 need one request per hit for its address, site 3 none: 3 searches (site 3's
// in two requests) and 100 detail pages in all, so one request at a time takes at least
// 104 x 20 ms. The ratio of the two medians goes into results.json.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_fixture.h"
#include "search/search_runner.h"
#include "search/page_counter.h"
#include "search/site_search.h"
#include "search/site_table.h"
#include "search/table_port.h"
#include "text/code_page.h"
#include "web/transport.h"

namespace {

constexpr int kHits = 50;
constexpr int kDelayMs = 20;

// Runs trawler-cli with `args`, its output to /dev/null; true when it found hits.
bool RunCli(const std::vector<std::string>& args) {
  const std::string program = std::string(TRAWLER_BIN_DIR) + "/trawler-cli";
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CliMagnetAllSites(benchmark::State& state) {
  for (auto _ : state) {
    if (!RunCli({"--site", "all", "--magnet", "x"})) state.SkipWithError("trawler-cli failed");
  }
}
BENCHMARK(BM_CliMagnetAllSites)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same searches and clicks, one request at a time.
void BM_OneRequestAtATime(benchmark::State& state) {
  const trawler::Text keyword = trawler::Utf8ToGbk("x");
  const auto sites = trawler::BuiltInSites();
  for (auto _ : state) {
    std::size_t addresses = 0;
    for (std::size_t index = 0; index < sites.size(); ++index) {
      trawler::TableControlsPort port(sites);
      port.SelectSiteIndex(static_cast<int>(index));
      port.SetKeyword(keyword);
      const trawler::PageCounter page(1);
      trawler::SearchSite(sites[index], port, page);
      for (const trawler::TableControlsPort::Row& row : port.Rows()) {
        const trawler::AddressLookup lookup =
            trawler::LookUpAddress(sites, sites[index].siteId, row);
        addresses += lookup.address.empty() ? 0 : 1;
      }
    }
    if (addresses != sites.size() * kHits) state.SkipWithError("addresses missing");
  }
}
BENCHMARK(BM_OneRequestAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  trawler::bench::FixtureProcess fixture;
  if (!fixture.Start()) {
    std::fprintf(stderr, "cli_bench: the fixture sites did not start\n");
    return 1;
  }
  for (const trawler::SiteDefinition& site : trawler::BuiltInSites()) {
    const std::string mode = "/__fixture/mode?site=" + std::to_string(site.siteId) +
                             "&mode=slow&hits=" + std::to_string(kHits) +
                             "&delay_ms=" + std::to_string(kDelayMs);
    if (!fixture.Control(mode)) {
      std::fprintf(stderr, "cli_bench: the fixture sites refused %s\n", mode.c_str());
      return 1;
    }
  }
  // Both sides reach the sites through the fixture, as a proxy.
  setenv("http_proxy", fixture.Url().c_str(), 1);
  for (const char* name : {"no_proxy", "NO_PROXY", "TRAWLER_HOSTS"}) unsetenv(name);
  trawler::InitTransport();

  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=3";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
