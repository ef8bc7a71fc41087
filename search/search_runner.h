// Running a set of searches (trawler-cli's, trawler-feed's): every site-page pair of a run is a
// search of its own (the site routine over a TableControlsPort and a PageCounter of its own), and
// with --magnet every hit's download address is then fetched as a click on its row would fetch it
// (OnResultListClicked over a port holding that row). All of it runs at the same time, at
// most kRequestsPerSite searches and address requests of one site at a time; each
// site-page block is handed to the caller as soon as it is complete, rows in page order.
//
// Thread-safety: a SearchRun is driven by one thread (the one that made it). Its work runs
// on detached worker threads that share the run's state through a shared pointer, so the
// run may be dropped at any time (the program ends when its output has gone): the workers
// then finish the request at hand and end. The plan is copied; its site table is kept alive
// through `sitesOwner` (see SearchPlan).
#ifndef TRAWLER_SEARCH_SEARCH_RUNNER_H_
#define TRAWLER_SEARCH_SEARCH_RUNNER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "search/mirrors.h"
#include "search/site_table.h"
#include "search/table_port.h"
#include "web/transport.h"

namespace trawler {

using Reports = std::vector<TransportReport>;

// Why a set of requests failed, nullopt when every request was answered in full: a request
// fails when it could not be completed, when its body was cut at the size cap ("the page
// was cut at 64 MiB"), or when the server refused it (HTTP 400 or above). Every request of
// the set is named with its outcome and URL, in order, joined by ", then ".
// Example: "the server answered HTTP 404 for http://engine2.example/detail/x.html";
// "could not connect (...) for http://engine3.example/, then HTTP 200 with 465 bytes for
// http://engine3.example/search//1/0.html".
[[nodiscard]] std::optional<std::string> RequestFailure(const Reports& reports);

// True when a request failed because the proxy's name (http_proxy) could not be resolved.
[[nodiscard]] bool ProxyUnresolved(const Reports& reports);

// What a click on a row holding `row` shows in AddressEdit, with site `siteId` chosen in
// the combo of a port over `sites`, and what its request reported (none for a site whose
// link is the address). Runs on the calling thread under its transport settings.
// The detail page comes from the host `inUse` names first (search/mirrors.h).
struct AddressLookup {
  Text address;  // GBK; empty when none was found
  Reports reports;
  std::vector<HostSkip> skips;  // hosts skipped for the next
};
[[nodiscard]] AddressLookup LookUpAddress(std::span<const SiteDefinition> sites, int siteId,
                                          const TableControlsPort::Row& row,
                                          HostsInUse* inUse = nullptr);

// Counters of requests in flight per site, shared by runs that together keep to a limit.
// Thread-safe.
class SiteGates {
 public:
  explicit SiteGates(int perSite) : perSite_(perSite) {}
  // Waits until site `siteId` has fewer than the limit in flight, then counts one more.
  void Enter(int siteId);
  void Leave(int siteId);

 private:
  const int perSite_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::map<int, int> inFlight_;
};

struct SearchPlan {
  // The run's site table, any run-time hosts already in it. The run's workers hold
  // `sitesOwner` until they end, so the rows and what their views point at may live there;
  // without an owner they must outlive every worker (a table kept for the program's life).
  std::span<const SiteDefinition> sites;
  std::shared_ptr<const void> sitesOwner;
  // Shared by runs that together keep to kRequestsPerSite requests per site (trawler-feed's
  // runs); none: each run keeps to it on its own.
  std::shared_ptr<SiteGates> gates;
  std::vector<int> siteIds;  // the sites to search, in the order of the table
  Text keyword;              // GBK
  std::int32_t firstPage = 1;
  std::int32_t pageCount = 1;
  bool resolveAddresses = false;  // --magnet
  TransportSettings settings;     // for every request of the run
};

// A site-page search, complete.
struct Block {
  int siteId = 0;
  std::int32_t page = 0;
  std::vector<TableControlsPort::Row> rows;  // as the routine wrote them, in page order
  Reports reports;                           // of the search's request(s)
  std::vector<HostSkip> skips;               // hosts skipped for the next, in order
  std::string host;  // the origin that served the search (the last tried when none did)
  // With resolveAddresses: one per row, in order.
  std::vector<AddressLookup> addresses;
  std::string runError;  // set when the search could not run at all (no thread)
};

struct RunProgress {
  int searchesDone = 0;
  int searches = 0;
  int addressesDone = 0;
  int addresses = 0;  // known so far: the hits of the searches done
};

class SearchRun {
 public:
  static constexpr int kRequestsPerSite = 4;

  // Starts every search of `plan`.
  explicit SearchRun(const SearchPlan& plan);
  ~SearchRun();
  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;

  // The next complete block, waiting at most `wait` for one; nullopt when none came within
  // that time or when every block has been handed out (then Finished() is true).
  [[nodiscard]] std::optional<Block> NextBlock(std::chrono::milliseconds wait);
  [[nodiscard]] bool Finished() const;
  [[nodiscard]] RunProgress Progress() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace trawler

#endif  // TRAWLER_SEARCH_SEARCH_RUNNER_H_
