// Fetching a 1 MiB page from the fixture sites on loopback: the request routine side by side
// with the curl command-line tool fetching the same page in the same run. The tool's time
// includes starting a process; BM_CurlToolTinyPage measures that part alone.
//
// Runs interleaved in random order (the fixture server is the same for all of them and the
// machine may be busy); compare the medians.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_fixture.h"
#include "web/http_exchange.h"
#include "web/transport.h"

namespace {

std::string pageUrl;
std::string tinyUrl;

bool RunCurlTool(const std::string& url) {
  std::vector<char*> argv = {const_cast<char*>("curl"),      const_cast<char*>("-s"),
                             const_cast<char*>("-o"),        const_cast<char*>("/dev/null"),
                             const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_HttpExchange(benchmark::State& state) {
  for (auto _ : state) {
    const trawler::Bytes body = trawler::HttpExchange(pageUrl);
    if (body.size() != (1u << 20)) state.SkipWithError("short page");
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) << 20);
}
BENCHMARK(BM_HttpExchange)->Unit(benchmark::kMillisecond)->UseRealTime();

// With the conversion of the page from UTF-8 to GBK, as the site routines fetch it.
void BM_FetchPageText(benchmark::State& state) {
  for (auto _ : state) {
    const trawler::Text page = trawler::FetchPageText(pageUrl);
    if (page.empty()) state.SkipWithError("empty page");
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) << 20);
}
BENCHMARK(BM_FetchPageText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlTool(benchmark::State& state) {
  for (auto _ : state) {
    if (!RunCurlTool(pageUrl)) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) << 20);
}
BENCHMARK(BM_CurlTool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlToolTinyPage(benchmark::State& state) {
  for (auto _ : state) {
    if (!RunCurlTool(tinyUrl)) state.SkipWithError("curl failed");
  }
}
BENCHMARK(BM_CurlToolTinyPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Loopback only, never through a proxy of the machine.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY", "HTTPS_PROXY"}) {
    unsetenv(name);
  }
  trawler::InitTransport();
  trawler::bench::FixtureProcess fixture;
  if (!fixture.Start()) {
    std::fprintf(stderr, "fetch_bench: the fixture sites did not start\n");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(fixture.port());
  pageUrl = base + "/hostile/page1mib";
  tinyUrl = base + "/echo";

  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=5";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {interleave.data(), repetitions.data(), aggregates.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
