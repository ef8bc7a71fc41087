// The site table: the one source of which search sites exist and of everything that differs
// between them. The combo's items, dispatch, the site routines, result details, the
// in-memory controls port and trawler-cli's site range are all built from it; a site is a
// row here, not a branch in code.
//
// The built-in rows are the embedded default. Their hosts are build-time constants (CMake
// cache variables TRAWLER_SITE1_HOST ... default to engine1.example, engine2.example,
// engine3.example: reserved names, so a build never sends a request to somebody else's
// server by accident). Site files (search/site_files.h) replace rows and add sites; a
// program loads its table once at start and hands it down.
//
// Thread-safety: the built-in table is immutable once built (on first use, thread-safe
// static initialisation); any thread may read it. A SiteDefinition is a plain value that
// owns its texts: tests make tables of their own (a fourth row, another host) and hand them
// where a table is taken.
#ifndef TRAWLER_SEARCH_SITE_TABLE_H_
#define TRAWLER_SEARCH_SITE_TABLE_H_

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace trawler {

enum class HttpMethod { kGet = 0, kPost = 1 };

// How a site is searched.
enum class RequestShape {
  kOnePage,         // one request of the result page
  kKeyThenResults,  // a request of the key page, whose answer holds a search key between two
                    // markers; then a request of the result page of that key
};

// How a click on a hit finds its download address.
enum class DetailRule {
  kLinkIsUrl,      // the link column is the whole URL of the detail page
  kLinkAfterHost,  // the host in use ("http://NAME" or "https://NAME") + "/" + the link column
  kLinkIsAddress,  // the link column is the download address itself: no request
};

struct SiteDefinition {
  int siteId = 0;     // the value of the site's EngineCombo item (1, 2, 3 ...)
  Text comboCaption;  // the text of that item (GBK)
  // The site's hosts, tried in order (mirrors, search/mirrors.h), each an origin:
  // "http://" or "https://", a host name and an optional ":PORT". At least one.
  std::vector<std::string> hosts;
  RequestShape shape = RequestShape::kOnePage;
  HttpMethod method = HttpMethod::kGet;
  // The path and query of the result page after the host, with placeholders: {keyword} (the
  // encoded keyword, kOnePage) or {key} (the search key, kKeyThenResults), and {page} (the
  // page counter in decimal). See ExpandPlaceholders.
  std::string searchPath;
  // kKeyThenResults only: the path of the key page and the markers (GBK) around the search
  // key in its answer.
  std::string keyPagePath;
  Text keyLeftMarker;
  Text keyRightMarker;
  // kPost only: the body of every request of a search, with {keyword} (the keyword read from
  // the box and encoded anew for each request).
  std::string body;
  // The page pattern (GBK), and the group of a match shown in columns 1 to 4 (name, size,
  // date, link).
  Text pattern;
  std::array<int, 4> columnGroups{};
  // Result details: how the detail page is found and the markers (GBK) around the download
  // address in it (matched without regard to ASCII case).
  DetailRule detailRule = DetailRule::kLinkIsUrl;
  Text detailLeftMarker;
  Text detailRightMarker;
  // A text (GBK) that the site's result page holds when the search found nothing: an
  // answered page without rows and without it is a page of another shape (search/
  // search_outcome.h). Empty: the site's pages cannot tell, every page without rows counts
  // as "no hits".
  Text noHitsMarker;

  friend bool operator==(const SiteDefinition&, const SiteDefinition&) = default;
};

// The shipped table, in the order of EngineCombo's items.
// Example: BuiltInSites()[0].siteId == 1, BuiltInSites().size() == 3.
[[nodiscard]] std::span<const SiteDefinition> BuiltInSites();

// The row of `sites` whose siteId is `siteId`; nullptr when there is none.
[[nodiscard]] const SiteDefinition* FindSite(int siteId, std::span<const SiteDefinition> sites);

// The values of a template's placeholders; a placeholder without a value stays as written.
struct PlaceholderValues {
  const Text* keyword = nullptr;  // {keyword}
  const Text* key = nullptr;      // {key}
  const Text* page = nullptr;     // {page}
};

// `pattern` with every "{keyword}", "{key}" and "{page}" replaced by its value, in one pass
// from the left (a value is not searched again). Nothing else is a placeholder.
// Example: ExpandPlaceholders("/s/{keyword}/{page}{x}", {&kw, nullptr, &one}) == "/s/abc/1{x}"
// with kw "abc" and one "1".
[[nodiscard]] Text ExpandPlaceholders(std::string_view pattern, const PlaceholderValues& values);

// The origin of a host as written in a site file or given at run time: "http://" in front
// when it names no scheme, the scheme in lower case.
// Example: OriginOf("Mirror.test:8080") == "http://Mirror.test:8080",
//          OriginOf("HTTPS://a.test") == "https://a.test".
[[nodiscard]] std::string OriginOf(std::string_view host);

// A host as people read it: the origin without "http://" (an https origin keeps its scheme).
// Example: ShownHost("http://engine1.example") == "engine1.example".
[[nodiscard]] std::string ShownHost(std::string_view origin);

// The host name and port of an origin, without its scheme.
// Example: HostAndPort("https://a.test:8443") == "a.test:8443".
[[nodiscard]] std::string_view HostAndPort(std::string_view origin);

// Why `name` (as written in a site file: an optional "http://" or "https://", a host name of
// letters, digits, ".", "-" and "_" not starting with "-" or ".", an optional ":PORT" of 1
// to 65535) is no host; empty when it is one.
// Example: HostProblem("a:0") == "the port after ':' is a number from 1 to 65535".
[[nodiscard]] std::string HostProblem(std::string_view name);

}  // namespace trawler

#endif  // TRAWLER_SEARCH_SITE_TABLE_H_
