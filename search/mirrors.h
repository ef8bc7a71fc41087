// Mirrors: a site's hosts (SiteDefinition::hosts) are tried in order. A host that gives no
// HTTP answer (its name not resolved, the connection refused or reset, nothing within the
// time limit, a TLS failure) or answers 502, 503 or 504 is skipped for the next one; the
// first host that answers serves the search and its detail pages, and a HostsInUse
// remembers it for the searches and details that share it (the window: the process; the
// command-line tool: the run). Any other answer, a 404 or a page of another shape included,
// is the site's answer: no fallback.
//
// What the transport reports (web/transport.h, GaveNoHttpAnswer) decides. Only the reports of the
// host that served (or of the last host, when none did) reach the observer installed around the
// request; a skipped host is told to the ScopedHostSkipObserver of the thread instead.
//
// Thread-safety: HostsInUse is safe to share between threads. Observers are per thread.
#ifndef TRAWLER_SEARCH_MIRRORS_H_
#define TRAWLER_SEARCH_MIRRORS_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "search/site_table.h"
#include "web/transport.h"

namespace trawler {

// The host that served each site last.
class HostsInUse {
 public:
  // The origin that served site `siteId`; empty when none has yet.
  [[nodiscard]] std::string Get(int siteId) const;
  void Remember(int siteId, const std::string& origin);

 private:
  mutable std::mutex mutex_;
  std::map<int, std::string> origins_;
};

// A host skipped for the next one, and why ("could not connect (...)", "answered HTTP 503").
struct HostSkip {
  int siteId = 0;
  std::string host;  // the origin, "http://old.example"
  std::string why;
};

// Installs `observer` for the current thread while it lives: every host skipped on this
// thread is handed to it, synchronously. Nests like ScopedExchangeObserver; must be
// destroyed on the thread that made it.
class ScopedHostSkipObserver {
 public:
  using Observer = std::function<void(const HostSkip&)>;
  explicit ScopedHostSkipObserver(Observer observer);
  ~ScopedHostSkipObserver();
  ScopedHostSkipObserver(const ScopedHostSkipObserver&) = delete;
  ScopedHostSkipObserver& operator=(const ScopedHostSkipObserver&) = delete;

 private:
  Observer observer_;
  Observer* previous_;
};

// Why a host whose exchange reported `reports` is skipped for the next; empty when it
// answered.
// Example: a report of status 503 for http://a.test/x gives "answered HTTP 503".
[[nodiscard]] std::string SkipReason(const std::vector<TransportReport>& reports);

// The hosts of `site` in the order they are tried: the one in use (when `inUse` names one of
// them) first, then the others in the table's order.
[[nodiscard]] std::vector<std::string> HostsToTry(const SiteDefinition& site,
                                                  const HostsInUse* inUse);

// Runs `fetch` with each host of HostsToTry in turn (an origin, "https://mirror.test")
// until one answers (SkipReason empty) or none is left. Returns the host that served, which
// `inUse` (when given) then remembers; the last host tried when none answered.
std::string FetchFromHosts(const SiteDefinition& site, HostsInUse* inUse,
                           const std::function<void(const std::string& origin)>& fetch);

}  // namespace trawler

#endif  // TRAWLER_SEARCH_MIRRORS_H_
