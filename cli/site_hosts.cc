#include "cli/site_hosts.h"

#include <algorithm>
#include <charconv>

#include "text/text_ops.h"

namespace trawler {
namespace {}  // namespace

std::optional<HostOverride> ParseHostOverride(std::string_view text,
                                              std::span<const SiteDefinition> sites,
                                              std::string& error) {
  const std::size_t equals = text.find('=');
  const std::string_view number = text.substr(0, std::min(equals, text.size()));
  int siteId = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), siteId);
  const bool known = !number.empty() && ec == std::errc() && end == number.data() + number.size() &&
                     FindSite(siteId, sites) != nullptr;
  if (equals == std::string_view::npos || !known) {
    std::string choices;
    for (const SiteDefinition& site : sites) {
      choices += (choices.empty() ? "" : ", ") + std::to_string(site.siteId);
    }
    error = "'" + std::string(text) + "' is not N=NAME with N one of " + choices;
    return std::nullopt;
  }
  const std::string_view name = text.substr(equals + 1);
  if (const std::string why = HostProblem(name); !why.empty()) {
    error = "'" + std::string(text) + "': " + why;
    return std::nullopt;
  }
  return HostOverride{siteId, std::string(name)};
}

std::optional<std::vector<HostOverride>> ParseHostList(std::string_view text,
                                                       std::span<const SiteDefinition> sites,
                                                       std::string& error) {
  std::vector<HostOverride> overrides;
  if (text.empty()) return overrides;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(start, comma - start);
    const std::optional<HostOverride> parsed = ParseHostOverride(item, sites, error);
    if (!parsed) return std::nullopt;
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
      row.hosts = {OriginOf(change.host)};
      overridden_.push_back(change.siteId);
    }
  }
}

bool RunSiteTable::Overridden(int siteId) const {
  return std::find(overridden_.begin(), overridden_.end(), siteId) != overridden_.end();
}

bool IsPlaceholderHost(std::string_view host) {
  host = HostAndPort(host);
  host = host.substr(0, host.find(':'));
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  constexpr std::string_view kSuffix = ".example";
  return host.size() > kSuffix.size() && ToLowerAscii(host).ends_with(kSuffix);
}

}  // namespace trawler
