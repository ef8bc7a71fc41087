/*
 * Builds the shipped site table and the text helpers that table rows and site files rely on:
 * lookup by site id, placeholder expansion, and turning a host as written into an origin and back.
 * BuiltInSites converts the UTF-8 patterns, captions and no-hits markers to GBK on its first call
 * and keeps the result in a function-local static. Every later caller shares that one immutable
 * vector. OriginOf writes a host in the form the hosts field holds; ShownHost and HostAndPort take
 * that form apart, and HostProblem checks a name before it becomes a host.
 */
#include "search/site_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "text/code_page.h"
#include "text/text_ops.h"

namespace trawler {
namespace {

// Both prefixes are lower case because StartsWithIgnoringCase compares the lowered text against
// them unchanged.
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// Patterns and captions are written in UTF-8 here and used as GBK, so they are converted
// once, on first use.
std::vector<SiteDefinition> BuildTable() {
  return {
      {
          .siteId = 1,
          .comboCaption = Utf8ToGbk("搜索引擎1"),
          .hosts = {OriginOf(TRAWLER_SITE1_HOST)},
          .shape = RequestShape::kOnePage,
          .method = HttpMethod::kGet,
          .searchPath = "/search/{keyword}/currentPage/{page}",
          .keyPagePath = "",
          .keyLeftMarker = "",
          .keyRightMarker = "",
          .body = "",
          // It begins with one space.
          .pattern = Utf8ToGbk(
              R"re( title="(.*?)" target=".*?<td class="files-size">(.*?)</td> <td class="convert-date">(.*?)</td> <td class="action"><a href="(.*?)" class="btn" title=".*?")re"),
          .columnGroups = {1, 2, 3, 4},
          .detailRule = DetailRule::kLinkIsUrl,
          .detailLeftMarker = "readonly>",
          .detailRightMarker = "</textarea>",
          .noHitsMarker = Utf8ToGbk("没有找到相关结果"),
      },
      {
          .siteId = 2,
          .comboCaption = Utf8ToGbk("搜索引擎2"),
          .hosts = {OriginOf(TRAWLER_SITE2_HOST)},
          .shape = RequestShape::kOnePage,
          .method = HttpMethod::kGet,
          .searchPath = "/search/{keyword}/{page}",
          .keyPagePath = "",
          .keyLeftMarker = "",
          .keyRightMarker = "",
          .body = "",
          .pattern = Utf8ToGbk(
              R"re(<tr><td class="name">(.*?)</td><td class="size">(.*?)</td><td class="date">(.*?)</td><td class="action"><a href="(.*?)" title=".*?")re"),
          .columnGroups = {1, 2, 3, 4},
          .detailRule = DetailRule::kLinkAfterHost,
          .detailLeftMarker = R"re(this.select()">)re",
          .detailRightMarker = "</textarea>",
          .noHitsMarker = Utf8ToGbk("没有找到相关结果"),
      },
      {
          .siteId = 3,
          .comboCaption = Utf8ToGbk("搜索引擎3"),
          .hosts = {OriginOf(TRAWLER_SITE3_HOST)},
          .shape = RequestShape::kKeyThenResults,
          .method = HttpMethod::kPost,
          .searchPath = "/search/{key}/{page}/0.html",
          .keyPagePath = "/",
          .keyLeftMarker = "/search/",
          .keyRightMarker = "/1/0.html",
          .body = "keyword={keyword}",
          // Group 1 is the name, 2 the link, 3 the time of creation, 4 the file size; the
          // columns show name, size, time, link.
          .pattern = Utf8ToGbk(
              R"re(target="_blank">(.*?)</a></dd></dt><dd><span><a href="(.*?)".*?创建时间&nbsp;:&nbsp;<b>(.*?)</b>.*?文件大小&nbsp;:&nbsp;<b>(.*?)</b>)re"),
          .columnGroups = {1, 4, 3, 2},
          .detailRule = DetailRule::kLinkIsAddress,
          .detailLeftMarker = "",
          .detailRightMarker = "",
          .noHitsMarker = Utf8ToGbk("没有找到相关结果"),
      },
  };
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ToLowerAscii(text.substr(0, prefix.size())) == prefix;
}

// Only the character set; HostProblem checks the first character separately.
bool HostCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '_';
}

}  // namespace

// The returned span points into the static and stays valid for the life of the program.
std::span<const SiteDefinition> BuiltInSites() {
  static const std::vector<SiteDefinition> table = BuildTable();
  return table;
}

// A linear scan, so with duplicate ids the first row wins.
const SiteDefinition* FindSite(int siteId, std::span<const SiteDefinition> sites) {
  for (const SiteDefinition& site : sites) {
    if (site.siteId == siteId) return &site;
  }
  return nullptr;
}

// Each '{' is tested against the three names in order, and a name whose value is null is skipped.
// A value is appended to `out` and never scanned again. Example: "{{page}" with page "2" copies
// the lone '{', moves one character on, then gives "2", so "{2".
Text ExpandPlaceholders(std::string_view pattern, const PlaceholderValues& values) {
  const std::array<std::pair<std::string_view, const Text*>, 3> names = {
      {{"{keyword}", values.keyword}, {"{key}", values.key}, {"{page}", values.page}}};
  Text out;
  out.reserve(pattern.size() + 32);
  while (!pattern.empty()) {
    const std::size_t brace = pattern.find('{');
    out.append(pattern.substr(0, brace));
    if (brace == std::string_view::npos) break;
    pattern.remove_prefix(brace);
    std::size_t taken = 1;
    for (const auto& [name, value] : names) {
      if (value == nullptr || !pattern.starts_with(name)) continue;
      out.append(*value);
      taken = name.size();
      break;
    }
    // Every name is longer than one character, so taken still being 1 means no placeholder matched
    // here.
    if (taken == 1) out.push_back('{');
    pattern.remove_prefix(taken);
  }
  return out;
}

std::string OriginOf(std::string_view host) {
  if (StartsWithIgnoringCase(host, kHttps))
    return std::string(kHttps) += host.substr(kHttps.size());
  if (StartsWithIgnoringCase(host, kHttp)) return std::string(kHttp) += host.substr(kHttp.size());
  return std::string(kHttp) += host;
}

std::string ShownHost(std::string_view origin) {
  return std::string(StartsWithIgnoringCase(origin, kHttp) ? origin.substr(kHttp.size()) : origin);
}

std::string_view HostAndPort(std::string_view origin) {
  if (StartsWithIgnoringCase(origin, kHttps)) return origin.substr(kHttps.size());
  if (StartsWithIgnoringCase(origin, kHttp)) return origin.substr(kHttp.size());
  return origin;
}

// Splits at the first ':' after the scheme. Example: "a.test:8080" passes, while "a.test:" fails
// on its empty port.
std::string HostProblem(std::string_view name) {
  name = HostAndPort(name);
  const std::size_t colon = name.find(':');
  const std::string_view host = name.substr(0, colon);
  if (host.empty()) return "the host name is empty";
  if (host.front() == '-' || host.front() == '.') {
    return "a host name starts with a letter or digit";
  }
  if (!std::all_of(host.begin(), host.end(), HostCharacter)) {
    return "a host name holds only letters, digits, '.', '-' and '_'";
  }
  if (colon == std::string_view::npos) return {};
  const std::string_view port = name.substr(colon + 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The port fails on a non-number, on trailing text such as "80x" (end stops early), on a number
  // from_chars cannot hold (ec set), and outside 1 to 65535.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
      value > 65535) {
    return "the port after ':' is a number from 1 to 65535";
  }
  return {};
}

}  // namespace trawler
