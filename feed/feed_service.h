// The searching behind trawler-feed: a keyword's hits on a set of sites as feed items, with
// a cache of each site's answer, and the signed /dl/ links of hits whose download address
// needs the detail page.
//
// Searches go through the search runner (search/search_runner.h), one page (the first) per
// site; all searches of the service share one limit of SearchRun::kRequestsPerSite requests
// in flight per site. A site's answer is cached per (site, keyword) for the time to live;
// a failed one is not, so the next request asks the site again. Requests that want an answer
// being fetched wait for it instead of asking again.
//
// Hits found on several sites (the same info-hash) are served once, the first site's in the
// order asked. A magnet served (a site whose link is the address) carries the hit's name as
// dn=. Items of hits that need the detail page link to "/dl/TOKEN" (a path: the server puts
// its own address in front); the token is signed with a secret made at start, so only links
// this process handed out are followed.
//
// Thread-safety: every member may be called from any thread at the same time.
#ifndef TRAWLER_FEED_FEED_SERVICE_H_
#define TRAWLER_FEED_FEED_SERVICE_H_

#include <array>
#include <chrono>
#include <ctime>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feed/torznab.h"
#include "search/search_runner.h"
#include "search/site_table.h"
#include "web/transport.h"

namespace trawler {

struct FeedSettings {
  std::chrono::seconds cacheTtl{600};
  std::size_t cacheEntries = 1024;  // site answers kept at most
  TransportSettings transport;      // for every request to a site
};

struct SiteFailure {
  int siteId = 0;
  std::string why;
};

struct FeedAnswer {
  std::vector<FeedItem> items;        // de-duplicated, in the order of the sites asked
  std::vector<SiteFailure> failures;  // the sites that could not be searched
  std::time_t lastBuild = 0;          // when these items were first served for the query
  int sitesSearched = 0;              // sites asked now (the others' answers were cached)
};

struct DownloadAnswer {
  bool tokenValid = false;  // false: a token this process did not make (no request made)
  std::optional<std::string> location;  // the address to send the client to
  std::string error;                    // why there is none (tokenValid and no location)
};

class FeedService {
 public:
  // `sites` must outlive the service and every search it started.
  FeedService(std::span<const SiteDefinition> sites, FeedSettings settings);
  FeedService(const FeedService&) = delete;
  FeedService& operator=(const FeedService&) = delete;
  ~FeedService();

  [[nodiscard]] std::span<const SiteDefinition> Sites() const { return sites_; }

  // The hits of `keyword` (UTF-8 that GBK holds) on the sites `siteIds` (rows of the table),
  // waiting for the searches it needs.
  [[nodiscard]] FeedAnswer Search(std::span<const int> siteIds, const std::string& keyword);

  // What /dl/`token` leads to: with a valid token the detail page is fetched now and its
  // address (a magnet gets the hit's name as dn=) is the location.
  [[nodiscard]] DownloadAnswer Download(std::string_view token);

  // The token of a hit of site `siteId` with link column `link` and name `name` (UTF-8).
  [[nodiscard]] std::string MakeToken(int siteId, std::string_view link,
                                      std::string_view name) const;

 private:
  struct SiteResult {
    std::vector<FeedItem> items;
    std::optional<std::string> failure;
  };
  using Key = std::pair<int, std::string>;  // site, keyword
  using Shared = std::shared_future<std::shared_ptr<const SiteResult>>;
  struct CacheEntry {
    std::chrono::steady_clock::time_point expires;
    std::shared_ptr<const SiteResult> result;
  };
  struct BuildEntry {
    std::size_t digest = 0;
    std::time_t when = 0;
    std::chrono::steady_clock::time_point used;
  };

  // The answers a search waits for, one per site asked, and the sites it must fetch itself
  // (`mine`, with a promise each that others may be waiting on).
  struct Claims {
    std::vector<Shared> results;
    std::vector<int> mine;
    std::vector<std::promise<std::shared_ptr<const SiteResult>>> promises;
  };
  [[nodiscard]] Claims Claim(std::span<const int> siteIds, const std::string& keyword);
  void Fetch(Claims& claims, const std::string& keyword);
  [[nodiscard]] SiteResult ResultOf(const Block& block) const;
  void Store(const Key& key, const std::shared_ptr<const SiteResult>& result);
  std::time_t LastBuild(const std::string& query, std::size_t digest);

  const std::span<const SiteDefinition> sites_;
  const FeedSettings settings_;
  const std::shared_ptr<SiteGates> gates_;
  std::array<unsigned char, 32> secret_{};

  std::mutex mutex_;
  std::map<Key, CacheEntry> cache_;
  std::map<Key, Shared> inFlight_;
  std::map<std::string, BuildEntry> builds_;
};

}  // namespace trawler

#endif  // TRAWLER_FEED_FEED_SERVICE_H_
