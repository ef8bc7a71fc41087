/*
 * Turns keyword searches of the site table into feed items and answers /dl/ tokens. Search calls
 * Claim to take each (site, keyword) under the mutex, runs one SearchRun through Fetch for the
 * sites nobody else is fetching, converts each block with ResultOf, and hands every answer to its
 * waiters through shared futures. Successful answers enter the TTL cache through Store. MakeToken
 * signs a base64url payload with HMAC-SHA256 over a random per-process secret, and Download checks
 * that signature before it decodes the payload and looks up the address. The mutex guards cache_,
 * inFlight_ and builds_, and the site gates limit requests per site for both searches and
 * downloads.
 */
#include "feed/feed_service.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <utility>

#include "search/hits.h"
#include "search/magnet.h"
#include "text/code_page.h"

namespace trawler {
namespace {

// The longest token Download will check; anything larger is refused before any HMAC is computed.
constexpr std::size_t kMaxToken = 4096;
// Separates the token payload's three fields: site id, link and name, in that order.
constexpr char kSeparator = '\x1f';
// The URL-safe alphabet, with '-' and '_' for 62 and 63, so a token needs no escaping in a path.
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Encodes six bits at a time from an accumulator, with no '=' padding; only the low bits of `bits`
// are read, so its high bits running over does not matter. Example: "ab" is 16 bits, giving 'Y'
// (24) and 'W' (22), and the last 4 bits 0010 shifted left by 2 give 'I' (8), so the result is
// "YWI".
std::string Base64Url(std::string_view data) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : data) {
    bits = (bits << 8U) | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kBase64[(bits >> static_cast<unsigned>(count)) & 0x3FU];
    }
  }
  // The 2 or 4 leftover bits are padded with zeros on the right to make one last character.
  if (count > 0) out += kBase64[(bits << static_cast<unsigned>(6 - count)) & 0x3FU];
  return out;
}

// Reverses Base64Url: any character outside the alphabet gives nullopt, and leftover bits at the
// end (the zero padding) are dropped. Example: "YWI" gives 'a' after 12 bits and 'b' after 18, and
// the last 2 bits are discarded.
std::optional<std::string> FromBase64Url(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = kBase64.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6U) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> static_cast<unsigned>(count)) & 0xFFU);
    }
  }
  return out;
}

// Writes lower-case hex, high nibble first, two characters per byte, so 0xAB becomes "ab".
std::string Hex(std::span<const unsigned char> bytes) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  for (const unsigned char byte : bytes) {
    out += kHex[byte >> 4U];
    out += kHex[byte & 0xFU];
  }
  return out;
}

// Returns the HMAC-SHA256 as 64 hex characters (32 bytes); an OpenSSL failure throws rather than
// yielding an empty signature.
std::string Signature(std::span<const unsigned char> secret, std::string_view payload) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
           reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), mac.data(),
           &length) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  return Hex(std::span(mac.data(), length));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// The secret is 32 fresh random bytes in each process, so tokens from an earlier run fail
// verification; without random bytes the service is not built at all.
FeedService::FeedService(std::span<const SiteDefinition> sites, FeedSettings settings)
    : sites_(sites),
      settings_(std::move(settings)),
      gates_(std::make_shared<SiteGates>(SearchRun::kRequestsPerSite)) {
  if (RAND_bytes(secret_.data(), static_cast<int>(secret_.size())) != 1) {
    throw std::runtime_error("no random bytes for the link secret");
  }
}

FeedService::~FeedService() = default;

// The signature covers the encoded text, not the raw payload, which is exactly what Download
// recomputes from the part before the last dot.
std::string FeedService::MakeToken(int siteId, std::string_view link, std::string_view name) const {
  std::string payload = std::to_string(siteId);
  payload += kSeparator;
  payload += link;
  payload += kSeparator;
  payload += name;
  const std::string encoded = Base64Url(payload);
  return encoded + "." + Signature(secret_, encoded);
}

// A run error or a failed request turns the whole site's answer into a failure with no items,
// which Fetch keeps out of the cache.
FeedService::SiteResult FeedService::ResultOf(const Block& block) const {
  SiteResult result;
  if (!block.runError.empty()) {
    result.failure = block.runError;
    return result;
  }
  if (const std::optional<std::string> failure = RequestFailure(block.reports)) {
    result.failure = *failure;
    return result;
  }
  const SiteDefinition& site = *FindSite(block.siteId, sites_);
  std::set<std::string> guids;
  for (const TableControlsPort::Row& row : block.rows) {
    const Hit hit = MakeHit(row, site, block.page, /*raw=*/false);
    if (hit.link.empty()) continue;  // nothing to download
    FeedItem item;
    item.siteId = site.siteId;
    item.title = hit.name;
    item.sizeBytes = hit.sizeBytes;
    item.published = ParseSiteDate(hit.date);
    // A site whose link column is the address serves it directly. The info-hash is read from the
    // link without the name, and without a hash the link itself is the guid. Every other site gets
    // a signed /dl/ path that carries the raw link and name, so Download can repeat the lookup
    // with no stored state.
    if (site.detailRule == DetailRule::kLinkIsAddress) {
      item.link = StartsWith(hit.link, "magnet:") ? MagnetWithName(hit.link, hit.name) : hit.link;
      if (const auto hash = InfoHashOfMagnet(hit.link)) {
        item.infoHash = *hash;
        item.magnet = item.link;
      }
      item.guid = item.infoHash.empty() ? item.link : item.infoHash;
    } else {
      item.detailUrl = hit.detailUrl.value_or("");
      item.link = "/dl/" + MakeToken(site.siteId, hit.link, hit.name);
      item.guid = item.detailUrl.empty() ? hit.link : item.detailUrl;
    }
    // Drops later rows of the same site whose guid was already seen; duplicates across sites are
    // dropped by info-hash in Search.
    if (!guids.insert(item.guid).second) continue;
    result.items.push_back(std::move(item));
  }
  return result;
}

// Makes room before it inserts: when the map is full, it removes every expired entry, then the
// entry that expires soonest until there is room. With 1024 entries all live, one entry goes; with
// cacheEntries 0 the map is emptied and nothing is stored.
void FeedService::Store(const Key& key, const std::shared_ptr<const SiteResult>& result) {
  // Called with the mutex held.
  const auto now = std::chrono::steady_clock::now();
  if (cache_.size() >= settings_.cacheEntries) {
    std::erase_if(cache_, [now](const auto& entry) { return entry.second.expires <= now; });
  }
  while (!cache_.empty() && cache_.size() >= settings_.cacheEntries) {
    const auto oldest = std::min_element(
        cache_.begin(), cache_.end(),
        [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
    cache_.erase(oldest);
  }
  if (settings_.cacheEntries > 0) cache_[key] = {now + settings_.cacheTtl, result};
}

// Keeps, for each query string, the wall-clock time its digest was first seen. An unchanged digest
// returns that earlier time and refreshes `used`; a changed digest starts over at now. A new query
// in a full map evicts the least recently used one.
std::time_t FeedService::LastBuild(const std::string& query, std::size_t digest) {
  // Called with the mutex held.
  const auto now = std::chrono::steady_clock::now();
  auto found = builds_.find(query);
  if (found == builds_.end() || found->second.digest != digest) {
    if (found == builds_.end() && builds_.size() >= settings_.cacheEntries) {
      builds_.erase(std::min_element(
          builds_.begin(), builds_.end(),
          [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
    }
    builds_[query] = {digest, std::time(nullptr), now};
    return builds_[query].when;
  }
  found->second.used = now;
  return found->second.when;
}

// Handles each site in the order asked. A live cache entry becomes a ready future, and a fetch
// already running is shared. Otherwise this caller takes the fetch and publishes its future in
// inFlight_ before the lock is released, so other callers wait on it. A site id listed twice is
// claimed once, and its second occurrence shares the first one's future. As a result, `results`
// has one entry for each element of `siteIds`, in the same order.
FeedService::Claims FeedService::Claim(std::span<const int> siteIds, const std::string& keyword) {
  Claims claims;
  const std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  for (const int siteId : siteIds) {
    const Key key(siteId, keyword);
    if (const auto cached = cache_.find(key);
        cached != cache_.end() && cached->second.expires > now) {
      std::promise<std::shared_ptr<const SiteResult>> ready;
      ready.set_value(cached->second.result);
      claims.results.push_back(ready.get_future().share());
    } else if (const auto running = inFlight_.find(key); running != inFlight_.end()) {
      claims.results.push_back(running->second);
    } else {
      claims.promises.emplace_back();
      Shared shared = claims.promises.back().get_future().share();
      inFlight_[key] = shared;
      claims.results.push_back(shared);
      claims.mine.push_back(siteId);
    }
  }
  return claims;
}

void FeedService::Fetch(Claims& claims, const std::string& keyword) {
  const std::vector<int>& mine = claims.mine;
  std::vector<bool> done(mine.size(), false);
  // Removes the in-flight entry, caches a success and sets the promise under one lock, so a new
  // Claim sees either the in-flight future or the cached result, never neither.
  const auto finish = [&](std::size_t index, SiteResult result) {
    auto shared = std::make_shared<const SiteResult>(std::move(result));
    const std::lock_guard lock(mutex_);
    const Key key(mine[index], keyword);
    inFlight_.erase(key);
    if (!shared->failure) Store(key, shared);
    claims.promises[index].set_value(shared);
    done[index] = true;
  };
  SearchPlan plan;
  plan.sites = sites_;
  plan.gates = gates_;
  plan.siteIds = mine;
  plan.keyword = Utf8ToGbk(keyword);
  plan.settings = settings_.transport;
  {
    SearchRun run(plan);
    while (!run.Finished()) {
      std::optional<Block> block = run.NextBlock(std::chrono::milliseconds(500));
      if (!block) continue;
      const auto index = static_cast<std::size_t>(
          std::find(mine.begin(), mine.end(), block->siteId) - mine.begin());
      // A block for a site not in `mine`, or a second block for a site already finished, is
      // ignored.
      if (index < mine.size() && !done[index]) finish(index, ResultOf(*block));
    }
  }
  // Runs after the SearchRun is destroyed; any site that produced no block still gets a failure,
  // so no waiter blocks forever.
  for (std::size_t index = 0; index < mine.size(); ++index) {
    if (!done[index]) finish(index, SiteResult{{}, "the search did not end"});
  }
}

FeedAnswer FeedService::Search(std::span<const int> siteIds, const std::string& keyword) {
  FeedAnswer answer;
  Claims claims = Claim(siteIds, keyword);
  // Counts only the sites this call fetched itself; cached and shared answers are not counted.
  answer.sitesSearched = static_cast<int>(claims.mine.size());
  if (!claims.mine.empty()) Fetch(claims, keyword);
  std::set<std::string> hashes;
  std::size_t digest = 0;
  const std::hash<std::string> hash;
  for (std::size_t index = 0; index < claims.results.size(); ++index) {
    const std::shared_ptr<const SiteResult> result = claims.results[index].get();
    if (result->failure) {
      // claims.results is parallel to siteIds, so the same index names the failing site.
      answer.failures.push_back({siteIds[index], *result->failure});
      continue;
    }
    for (const FeedItem& item : result->items) {
      // Items without an info-hash are never merged here; for items with one, only the first
      // site's copy, in the order asked, is kept.
      if (!item.infoHash.empty() && !hashes.insert(item.infoHash).second) continue;
      // An order-sensitive rolling hash over the served items; a change in any guid, title, link
      // or in their order normally changes the digest, and with it lastBuild.
      digest = digest * 31 + hash(item.guid + '\n' + item.title + '\n' + item.link);
      answer.items.push_back(item);
    }
  }
  // The key for LastBuild; for example, sites 3 and 7 with keyword "x" give "3,7,x".
  std::string query;
  for (const int siteId : siteIds) query += std::to_string(siteId) + ",";
  query += keyword;
  const std::lock_guard lock(mutex_);
  answer.lastBuild = LastBuild(query, digest);
  return answer;
}

DownloadAnswer FeedService::Download(std::string_view token) {
  DownloadAnswer answer;
  const std::size_t dot = token.rfind('.');
  if (token.size() > kMaxToken || dot == std::string_view::npos) return answer;
  const std::string_view encoded = token.substr(0, dot);
  const std::string expected = Signature(secret_, encoded);
  const std::string_view given = token.substr(dot + 1);
  // Checks the length first, then compares in constant time, so the time taken does not depend on
  // how many leading characters match.
  if (given.size() != expected.size() ||
      CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    return answer;
  }
  const std::optional<std::string> payload = FromBase64Url(encoded);
  if (!payload) return answer;
  // The link lies between the first two separators, and the name is everything after the second.
  const std::size_t first = payload->find(kSeparator);
  const std::size_t second = payload->find(kSeparator, first + 1);
  if (first == std::string::npos || second == std::string::npos) return answer;
  int siteId = 0;
  // Accepts only digits; the bound checked before each multiply keeps the value at most 1,000,009.
  // An empty site id parses as 0 and is looked up like any other.
  for (const char c : std::string_view(*payload).substr(0, first)) {
    if (c < '0' || c > '9' || siteId > 100000) return answer;
    siteId = siteId * 10 + (c - '0');
  }
  const SiteDefinition* site = FindSite(siteId, sites_);
  if (site == nullptr) return answer;
  // The token is genuine from here on, so the caller reports an error rather than not-found.
  answer.tokenValid = true;
  const std::string link = payload->substr(first + 1, second - first - 1);
  const std::string name = payload->substr(second + 1);
  AddressLookup lookup;
  {
    const ScopedTransportSettings transport(settings_.transport);
    // The lookup holds a slot of the site's gate like a search request does; Leave runs on both
    // the normal path and the exception path, so the slot is always given back.
    gates_->Enter(siteId);
    try {
      lookup = LookUpAddress(sites_, siteId, {"", Utf8ToGbk(name), "", "", Utf8ToGbk(link)});
    } catch (...) {
      gates_->Leave(siteId);
      throw;
    }
    gates_->Leave(siteId);
  }
  const std::string address = ReadableText(lookup.address, /*raw=*/false);
  // A magnet gets the hit's name as dn=, and an http or https address is used as is. Anything else
  // is an error that includes the request failure when one was recorded.
  if (StartsWith(address, "magnet:")) {
    answer.location = MagnetWithName(address, name);
  } else if (StartsWith(address, "http://") || StartsWith(address, "https://")) {
    answer.location = address;
  } else if (const auto failure = RequestFailure(lookup.reports)) {
    answer.error = "the detail page could not be had: " + *failure;
  } else {
    answer.error = "the detail page holds no download address";
  }
  return answer;
}

}  // namespace trawler
