#include "cli/site_hosts.h"

#include <algorithm>
#include <charconv>

#include "text/text_ops.h"

namespace trawler {
namespace {

// `text` between single quotes. Built by appending: "'" + std::string(text) makes GCC 12's
// -Wrestrict see an overlap that is not there (at -O2 and above).
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted.append(text);
  quoted += '\'';
  return quoted;
}

bool HostCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '_';
}

// Why `name` is no host for a URL; empty when it is one.
std::string HostProblem(std::string_view name) {
  const std::size_t colon = name.find(':');
  const std::string_view host = name.substr(0, colon);
  if (host.empty()) return "the host name is empty";
  if (host.front() == '-' || host.front() == '.')
    return "a host name starts with a letter or digit";
  if (!std::all_of(host.begin(), host.end(), HostCharacter)) {
    return "a host name holds only letters, digits, '.', '-' and '_'";
  }
  if (colon == std::string_view::npos) return {};
  const std::string_view port = name.substr(colon + 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
      value > 65535) {
    return "the port after ':' is a number from 1 to 65535";
  }
  return {};
}

}  // namespace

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
    error = Quoted(text) + " is not N=NAME with N one of " + choices;
    return std::nullopt;
  }
  const std::string_view name = text.substr(equals + 1);
  // A URL where a host belongs: say what to write instead of naming a character.
  if (const std::size_t scheme = name.find("://"); scheme != std::string_view::npos) {
    const std::string_view rest = name.substr(scheme + 3);
    const std::string host(rest.substr(0, rest.find('/')));
    error = Quoted(text) + ": a host name, not a URL, goes after '=': write ";
    error.append(number).append("=").append(host.empty() ? "NAME" : host);
    return std::nullopt;
  }
  if (const std::string why = HostProblem(name); !why.empty()) {
    error = Quoted(text) + ": " + why;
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
  hosts_.reserve(rows_.size());
  for (const SiteDefinition& row : rows_) hosts_.emplace_back(row.host);
  for (const HostOverride& change : overrides) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].siteId != change.siteId) continue;
      hosts_[i] = change.host;
      overridden_.push_back(change.siteId);
    }
  }
  // hosts_ is not resized from here on, so the views stay valid.
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].host = hosts_[i];
}

bool RunSiteTable::Overridden(int siteId) const {
  return std::find(overridden_.begin(), overridden_.end(), siteId) != overridden_.end();
}

bool IsPlaceholderHost(std::string_view host) {
  host = host.substr(0, host.find(':'));
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  constexpr std::string_view kSuffix = ".example";
  return host.size() > kSuffix.size() && ToLowerAscii(host).ends_with(kSuffix);
}

}  // namespace trawler
