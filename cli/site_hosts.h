// Site hosts at run time, for trawler-cli only: `--host N=NAME` and the environment variable
// TRAWLER_HOSTS ("1=NAME,2=NAME") put one host in place of the hosts of site N (as built in
// or as its site file names them) for one run.
//
// A NAME is what HostProblem (search/site_table.h) accepts: an optional "http://" or
// "https://", a host name or address of letters, digits, ".", "-" and "_" (not starting with
// "-" or "."), optionally followed by ":PORT" (1 to 65535).
//
// Thread-safety: the parsers are pure functions; a RunSiteTable is immutable once made and
// may be read from any thread while it lives.
#ifndef TRAWLER_CLI_SITE_HOSTS_H_
#define TRAWLER_CLI_SITE_HOSTS_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/result.h"
#include "search/site_table.h"

namespace trawler {

struct HostOverride {
  int siteId = 0;
  std::string host;
};

// Parses one "N=NAME" against the sites of `sites`; on a malformed value the error says
// what is wrong with it.
// Example: ParseHostOverride("2=mirror.test", BuiltInSites())->host == "mirror.test".
[[nodiscard]] Result<HostOverride> ParseHostOverride(std::string_view text,
                                                     std::span<const SiteDefinition> sites);

// Parses TRAWLER_HOSTS: "N=NAME" items separated by ","; an empty value gives no overrides.
// On a malformed value (an empty item included) the error says what is wrong with it.
[[nodiscard]] Result<std::vector<HostOverride>> ParseHostList(
    std::string_view text, std::span<const SiteDefinition> sites);

// A copy of a site table with some hosts replaced: the table a run hands to every routine.
// Later overrides of the same site win.
class RunSiteTable {
 public:
  RunSiteTable(std::span<const SiteDefinition> base, std::span<const HostOverride> overrides);
  RunSiteTable(const RunSiteTable&) = delete;
  RunSiteTable& operator=(const RunSiteTable&) = delete;
  ~RunSiteTable() = default;

  [[nodiscard]] std::span<const SiteDefinition> Sites() const { return rows_; }
  // True when the host of site `siteId` was given at run time.
  [[nodiscard]] bool Overridden(int siteId) const;

 private:
  std::vector<SiteDefinition> rows_;
  std::vector<int> overridden_;
};

// The site whose host an http:// or https:// `url` names: the URL's host and port against
// each site's host, letters in any case, a missing port being the scheme's default (80 for
// http, 443 for https; a site's host without a port is served over http). nullptr when
// `url` is no such URL or no site has that host (the first of several sites that do).
// Example: SiteOfUrl("http://Engine2.example:80/detail/x.html", sites)->siteId == 2.
[[nodiscard]] const SiteDefinition* SiteOfUrl(std::string_view url,
                                              std::span<const SiteDefinition> sites);

// True for a host (or origin) under the reserved top-level domain "example" (the build's
// placeholders).
[[nodiscard]] bool IsPlaceholderHost(std::string_view host);

}  // namespace trawler

#endif  // TRAWLER_CLI_SITE_HOSTS_H_
