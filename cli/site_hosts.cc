/*
 * Parses run-time host overrides, one "N=NAME" or a comma-separated list of them, against a site
 * table, and builds RunSiteTable, a copy of that table in which each named site has a single
 * origin instead of its hosts. ParseHostList hands each item to ParseHostOverride and stops at the
 * first error, so a list is taken whole or not at all. SiteOfUrl maps an http(s) URL back to the
 * site with the same lower-cased host and port. IsPlaceholderHost tells hosts under ".example".
 */
#include "cli/site_hosts.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "text/text_ops.h"

namespace trawler {
namespace {

// Whether `name` is a host for a URL (HostProblem, search/site_table.h); the error says why
// not.
Result<> CheckHost(std::string_view name) {
  if (std::string why = HostProblem(name); !why.empty()) return Fail(std::move(why));
  return {};
}

}  // namespace

Result<HostOverride> ParseHostOverride(std::string_view text,
                                       std::span<const SiteDefinition> sites) {
  const std::size_t equals = text.find('=');
  const std::string_view number = text.substr(0, std::min(equals, text.size()));
  int siteId = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), siteId);
  // Only digits that fill the whole part before '=' count: "2x=h" leaves `end` short and fails,
  // and an empty part fails too; whether a parsed number is a site is left to FindSite.
  const bool known = !number.empty() && ec == std::errc() && end == number.data() + number.size() &&
                     FindSite(siteId, sites) != nullptr;
  if (equals == std::string_view::npos || !known) {
    std::string choices;
    for (const SiteDefinition& site : sites) {
      // Example: sites 1, 2 and 3 give choices "1, 2, 3".
      choices += (choices.empty() ? "" : ", ") + std::to_string(site.siteId);
    }
    return Fail(Quoted(text) + " is not N=NAME with N one of " + choices);
  }
  const std::string_view name = text.substr(equals + 1);
  // A URL where a host belongs: say what to write instead of naming a character.
  if (const std::size_t scheme = name.find("://"); scheme != std::string_view::npos) {
    const std::string_view rest = name.substr(scheme + 3);
    const std::string host(rest.substr(0, rest.find('/')));
    std::string error = Quoted(text) + ": a host name, not a URL, goes after '=': write ";
    error.append(number).append("=").append(host.empty() ? "NAME" : host);
    return Fail(std::move(error));
  }
  if (const Result<> host = CheckHost(name); !host) {
    return Fail(Quoted(text) + ": " + host.error().message);
  }
  return HostOverride{siteId, std::string(name)};
}

Result<std::vector<HostOverride>> ParseHostList(std::string_view text,
                                                std::span<const SiteDefinition> sites) {
  std::vector<HostOverride> overrides;
  if (text.empty()) return overrides;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // With no comma left, `comma - start` wraps to a huge count and substr takes the rest; an
    // empty item (",," or a trailing comma) fails in ParseHostOverride as not N=NAME.
    const std::string_view item = text.substr(start, comma - start);
    Result<HostOverride> parsed = ParseHostOverride(item, sites);
    if (!parsed) return parsed.error();
    overrides.push_back(*parsed);
    if (comma == std::string_view::npos) return overrides;
    start = comma + 1;
  }
}

RunSiteTable::RunSiteTable(std::span<const SiteDefinition> base,
                           std::span<const HostOverride> overrides)
    : rows_(base.begin(), base.end()) {
  for (const HostOverride& change : overrides) {
    for (SiteDefinition& row : rows_) {
      if (row.siteId != change.siteId) continue;
      // Overrides apply in order, so a later one for the same site replaces the earlier origin;
      // that site's id is then listed twice in overridden_, which Overridden does not mind.
      row.hosts = {OriginOf(change.host)};
      overridden_.push_back(change.siteId);
    }
  }
}

bool RunSiteTable::Overridden(int siteId) const {
  return std::find(overridden_.begin(), overridden_.end(), siteId) != overridden_.end();
}

namespace {

// "host[:port]" as lower-case host and port, `defaultPort` when none is given; nullopt for
// a port that is no number.
std::optional<std::pair<std::string, int>> AuthorityParts(std::string_view authority,
                                                          int defaultPort) {
  // The last colon separates the port. Example: "Mirror.Test:8080" gives ("mirror.test", 8080);
  // "mirror.test" with default 443 gives ("mirror.test", 443); "host:" gives nullopt.
  const std::size_t colon = authority.rfind(':');
  int port = defaultPort;
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    authority = authority.substr(0, colon);
  }
  return std::pair{ToLowerAscii(authority), port};
}

}  // namespace

const SiteDefinition* SiteOfUrl(std::string_view url, std::span<const SiteDefinition> sites) {
  int defaultPort = 0;
  // The scheme matches in any case; a URL shorter than the prefix just fails both tests.
  if (ToLowerAscii(url.substr(0, 7)) == "http://") {
    url.remove_prefix(7);
    defaultPort = 80;
  } else if (ToLowerAscii(url.substr(0, 8)) == "https://") {
    url.remove_prefix(8);
    defaultPort = 443;
  } else {
    return nullptr;
  }
  const std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  const auto given = AuthorityParts(authority, defaultPort);
  if (!given || given->first.empty()) return nullptr;
  for (const SiteDefinition& site : sites) {
    for (const std::string& origin : site.hosts) {
      const int port = ToLowerAscii(origin).starts_with("https:") ? 443 : 80;
      if (AuthorityParts(HostAndPort(origin), port) == given) return &site;
    }
  }
  return nullptr;
}

bool IsPlaceholderHost(std::string_view host) {
  host = HostAndPort(host);
  host = host.substr(0, host.find(':'));
  // A trailing dot is dropped, and the size test keeps "example" or ".example" alone out, while
  // "a.example." and "x.EXAMPLE:8080" count.
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  constexpr std::string_view kSuffix = ".example";
  return host.size() > kSuffix.size() && ToLowerAscii(host).ends_with(kSuffix);
}

}  // namespace trawler
