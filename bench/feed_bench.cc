// trawler-feed under load, the real program against the fixture sites (as its proxy):
// cached answers per second (8 clients on keep-alive connections), the 99th percentile of a
// cached answer under 50 clients, the first (uncached) answer beside `trawler-cli --site
// all` for the same keyword, and the resident memory of an idle server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

trawler::bench::FixtureProcess* fixture = nullptr;
// Set by StartFeed; read by BM_FeedIdleMemory for its /proc path and by main to stop the server.
pid_t feedPid = -1;
// The port the feed names in its first output line, which Client connects to.
int feedPort = 0;
// Shared by BM_FeedFirstAnswer and BM_CliSiteAll so every keyword they send ("first1", "cli2",
// ...) is new and cannot be answered from a cache.
std::atomic<int> keywordCounter{0};

// A keep-alive connection to the feed.
class Client {
 public:
  Client() {
    // TCP_NODELAY sends each small request at once instead of holding it back until the previous
    // segment is acknowledged, which would add delay to every keep-alive round trip.
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(feedPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect fd_ becomes -1, and every Get on this client then returns false.
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends a GET of `target` and reads the whole answer; false on any failure or a status
  // other than 200.
  bool Get(const std::string& target) {
    if (fd_ < 0) return false;
    // No "Connection: close": HTTP/1.1 keeps the connection open, so the same socket serves the
    // next Get.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return false;
    }
    std::string data;
    std::size_t headEnd = std::string::npos;
    std::size_t total = 0;
    char buffer[65536];
    for (;;) {
      // The head is searched for until its end arrives; then the answer's full size is known.
      // Example: "\r\n\r\n" at offset 100 and "Content-Length: 250" give total = 100 + 4 + 250 =
      // 354 bytes; std::stoul stops at the "\r" after the digits.
      if (headEnd == std::string::npos) {
        headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
          const std::size_t length = data.find("Content-Length: ");
          if (length == std::string::npos) return false;
          total = headEnd + 4 + std::stoul(data.substr(length + 16));
        }
      }
      // Reading stops at exactly the answer's size: on a keep-alive connection the server does not
      // close, so waiting for recv to return 0 would block.
      if (headEnd != std::string::npos && data.size() >= total) break;
      const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
      // 0 means the server closed the connection, a negative count an error; either ends the
      // answer early.
      if (count <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(count));
    }
    // The status is checked only after the whole answer is read, so the stream already stands at
    // the start of the next answer.
    return data.rfind("HTTP/1.1 200 ", 0) == 0;
  }

 private:
  int fd_ = -1;
};

bool StartFeed() {
  int fromChild[2];
  if (pipe(fromChild) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_addclose(&actions, fromChild[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string program = std::string(TRAWLER_BIN_DIR) + "/trawler-feed";
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--listen"),
                             const_cast<char*>("127.0.0.1:0"), nullptr};
  const int rc = posix_spawn(&feedPid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fromChild[1]);
  if (rc != 0) return false;
  FILE* out = fdopen(fromChild[0], "r");
  char line[256] = {};
  const bool read = out != nullptr && std::fgets(line, sizeof line, out) != nullptr;
  if (out != nullptr) std::fclose(out);
  return read &&
         std::sscanf(line, "trawler-feed: listening on http://127.0.0.1:%d", &feedPort) == 1;
}

// One fixed keyword: after the first request, every answer for it comes from the feed's cache.
const std::string kCached = "/api?t=search&q=bench";

void BM_FeedCachedAnswers(benchmark::State& state) {
  // The warm-up request pays for the uncached search before any timing starts.
  Client warm;
  warm.Get(kCached);
  for (auto _ : state) {
    std::atomic<long> answers{0};
    std::atomic<bool> failed{false};
    // One deadline shared by all 8 threads; the elapsed seconds run from before the threads start
    // until all have joined, so the rate includes each thread's last request past the deadline.
    const auto end = Clock::now() + std::chrono::seconds(3);
    std::vector<std::thread> clients;
    const auto began = Clock::now();
    for (int i = 0; i < 8; ++i) {
      clients.emplace_back([&] {
        Client client;
        while (Clock::now() < end) {
          if (!client.Get(kCached)) {
            failed = true;
            return;
          }
          ++answers;
        }
      });
    }
    for (std::thread& t : clients) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (failed) state.SkipWithError("a request failed");
    state.counters["answers_per_s"] = static_cast<double>(answers) / seconds;
  }
}
BENCHMARK(BM_FeedCachedAnswers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FeedCachedP99Under50Clients(benchmark::State& state) {
  Client warm;
  warm.Get(kCached);
  for (auto _ : state) {
    // One vector per client lets the 50 threads record without a lock; they are merged only after
    // every thread has joined.
    std::vector<std::vector<double>> latencies(50);
    std::atomic<bool> failed{false};
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < latencies.size(); ++i) {
      clients.emplace_back([&, i] {
        Client client;
        // 50 clients x 40 requests give 2000 samples: p99 is all[1980] and p50 all[1000]. A failed
        // request's time is still recorded.
        for (int r = 0; r < 40; ++r) {
          const auto began = Clock::now();
          if (!client.Get(kCached)) failed = true;
          latencies[i].push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        }
      });
    }
    for (std::thread& t : clients) t.join();
    std::vector<double> all;
    for (const auto& one : latencies) all.insert(all.end(), one.begin(), one.end());
    std::sort(all.begin(), all.end());
    if (failed || all.empty()) state.SkipWithError("a request failed");
    state.counters["p99_ms"] = all.empty() ? 0 : all[all.size() * 99 / 100];
    state.counters["p50_ms"] = all.empty() ? 0 : all[all.size() / 2];
  }
}
BENCHMARK(BM_FeedCachedP99Under50Clients)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The first answer for a keyword nobody asked before: one search of every site.
void BM_FeedFirstAnswer(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh client per iteration, so connection setup counts toward the first answer's time.
    Client client;
    if (!client.Get("/api?t=search&q=first" + std::to_string(++keywordCounter))) {
      state.SkipWithError("the request failed");
    }
  }
}
BENCHMARK(BM_FeedFirstAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// trawler-cli doing the same searches.
void BM_CliSiteAll(benchmark::State& state) {
  const std::string program = std::string(TRAWLER_BIN_DIR) + "/trawler-cli";
  for (auto _ : state) {
    const std::string keyword = "cli" + std::to_string(++keywordCounter);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--site"),
                               const_cast<char*>("all"), const_cast<char*>(keyword.c_str()),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout goes to /dev/null; stderr stays on the benchmark's own.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("trawler-cli failed");
    }
  }
}
BENCHMARK(BM_CliSiteAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Last: the resident memory after the work above has ended and the server idles.
void BM_FeedIdleMemory(benchmark::State& state) {
  for (auto _ : state) {
    // Gives the server a second with nothing to do before its memory is read.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::ifstream status("/proc/" + std::to_string(feedPid) + "/status");
    double rssKb = 0;
    for (std::string line; std::getline(status, line);) {
      // The line reads as "VmRSS:   12345 kB": std::stod skips the spaces and stops at " kB", so
      // 12345 becomes 12345 / 1024 ≈ 12.06 MB below.
      if (line.rfind("VmRSS:", 0) == 0) rssKb = std::stod(line.substr(6));
    }
    state.counters["idle_rss_mb"] = rssKb / 1024.0;
  }
}
BENCHMARK(BM_FeedIdleMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  trawler::bench::FixtureProcess sites;
  if (!sites.Start()) {
    std::fprintf(stderr, "feed_bench: the fixture sites did not start\n");
    return 1;
  }
  fixture = &sites;
  // The proxy is set before StartFeed so trawler-feed inherits it through environ; the no_proxy
  // variables are cleared so no host skips the fixture.
  setenv("http_proxy", sites.Url().c_str(), 1);
  for (const char* name : {"no_proxy", "NO_PROXY", "TRAWLER_HOSTS"}) unsetenv(name);
  if (!StartFeed()) {
    std::fprintf(stderr, "feed_bench: trawler-feed did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The feed is stopped here; the fixture sites are stopped by the destructor of `sites` as main
  // returns.
  kill(feedPid, SIGTERM);
  waitpid(feedPid, nullptr, 0);
  return 0;
}
