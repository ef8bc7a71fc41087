// trawler-feed: the search sites as a Torznab feed. See feed/feed_server.h and
// trawler-feed(1).
#include <malloc.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "feed/feed_options.h"
#include "feed/feed_server.h"
#include "feed/feed_service.h"
#include "search/site_table.h"

namespace {

int Fail(const std::string& message) {
  std::cerr << "trawler-feed: " << message << std::endl;
  return 2;
}

int Serve(const trawler::FeedOptions& options) {
  using trawler::FeedOptions;
  std::optional<std::string> key;
  if (options.apikeyFile) {
    std::string error;
    key = trawler::ReadApiKey(*options.apikeyFile, error);
    if (!key) return Fail(error);
  } else if (!trawler::IsLoopback(options.address)) {
    return Fail("listening on " + options.address +
                " needs an API key: make one with 'trawler-feed --make-apikey FILE' and "
                "start with '--apikey-file FILE'");
  }
  // SIGTERM and SIGINT are taken by sigwait below; every thread made from here on
  // inherits the blocked set.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Every connection has a thread; two malloc arenas instead of one per thread keep the
  // memory of a burst of clients from staying with the server when it is idle again.
  mallopt(M_ARENA_MAX, 2);        // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  std::signal(SIGPIPE, SIG_IGN);  // NOLINT(cert-err33-c): nothing to do when it fails

  trawler::FeedSettings settings;
  settings.cacheTtl = std::chrono::seconds(options.cacheTtlSeconds);
  settings.transport.totalTimeoutMs = options.timeoutSeconds * 1000;
  settings.transport.connectTimeoutMs = std::min(10'000L, options.timeoutSeconds * 1000);
  settings.transport.idleTimeSeconds = std::min(30L, options.timeoutSeconds);
  settings.transport.bodyLimit = std::size_t{8} * 1024 * 1024;
  // The table lives until the process ends: searches still running at SIGTERM use it.
  static const std::vector<trawler::SiteDefinition> sites(trawler::BuiltInSites().begin(),
                                                          trawler::BuiltInSites().end());
  static trawler::FeedService service(sites, settings);
  static trawler::FeedServer server(service, {options.address, options.port, key});
  std::string error;
  if (!server.Start(error)) return Fail(error);
  const bool v6 = options.address.find(':') != std::string::npos;
  std::cout << "trawler-feed: listening on http://" << (v6 ? "[" : "") << options.address
            << (v6 ? "]" : "") << ":" << server.Port() << "/api" << std::endl;

  int signalNumber = 0;
  sigwait(&stopSignals, &signalNumber);
  std::cerr << "trawler-feed: stopping (signal " << signalNumber << ")" << std::endl;
  // Requests waiting for a slow site must not hold the end up: stop serving in the
  // background and leave after at most 1.5 s either way.
  std::thread([] {
    server.Stop();
    std::_Exit(0);
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    const auto parsed = trawler::ParseFeedOptions(args);
    if (const auto* error = std::get_if<trawler::FeedOptionsError>(&parsed)) {
      return Fail(error->message);
    }
    const auto& options = std::get<trawler::FeedOptions>(parsed);
    switch (options.mode) {
      case trawler::FeedOptions::Mode::kHelp:
        std::cout << trawler::FeedUsageText();
        return 0;
      case trawler::FeedOptions::Mode::kVersion:
        std::cout << "trawler-feed " TRAWLER_VERSION "\n";
        return 0;
      case trawler::FeedOptions::Mode::kMakeKey: {
        std::string error;
        const auto key = trawler::MakeApiKey(options.makeKeyFile, error);
        if (!key) return Fail(error);
        std::cout << *key << "\n";
        return 0;
      }
      case trawler::FeedOptions::Mode::kServe:
        return Serve(options);
    }
  } catch (const std::exception& failure) {
    return Fail(failure.what());
  }
  return 0;
}
