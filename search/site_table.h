// The site table: the one source of which search sites exist and of everything that differs
// between them. The combo's items, dispatch, the site routines, result details, the
// in-memory controls port and trawler-cli's site range are all built from it; a site is a
// row here, not a branch in code.
//
// Hosts are build-time constants (CMake cache variables TRAWLER_SITE1_HOST ... default to
// engine1.example, engine2.example, engine3.example: reserved names, so a build never sends
// a request to somebody else's server by accident). Nothing is read at run time.
//
// Thread-safety: the table is immutable once built (on first use, thread-safe static
// initialisation); any thread may read it. A SiteDefinition is a plain value: tests make
// tables of their own (a fourth row, another host) and hand them where a table is taken.
#ifndef TRAWLER_SEARCH_SITE_TABLE_H_
#define TRAWLER_SEARCH_SITE_TABLE_H_

#include <array>
#include <span>
#include <string_view>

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
  kLinkAfterHost,  // "http://" + host + "/" + the link column
  kLinkIsAddress,  // the link column is the download address itself: no request
};

struct SiteDefinition {
  int siteId;         // the value of the site's EngineCombo item (1, 2, 3 ...)
  Text comboCaption;  // the text of that item (GBK)
  std::string_view host;
  RequestShape shape;
  HttpMethod method;
  // The result page: "http://" + host + searchPrefix + key + searchMiddle + page +
  // searchSuffix, where key is the encoded keyword (kOnePage) or the search key
  // (kKeyThenResults) and page the page counter in decimal.
  std::string_view searchPrefix;
  std::string_view searchMiddle;
  std::string_view searchSuffix;
  // kKeyThenResults only: the path of the key page and the markers around the search key
  // in its answer.
  std::string_view keyPagePath;
  std::string_view keyLeftMarker;
  std::string_view keyRightMarker;
  // A POST's body is bodyPrefix + the encoded keyword (read afresh for each request).
  std::string_view bodyPrefix;
  // The page pattern (GBK), and the group of a match shown in columns 1 to 4 (name, size,
  // date, link).
  Text pattern;
  std::array<int, 4> columnGroups;
  // Result details: how the detail page is found and the markers around the download
  // address in it (matched without regard to ASCII case).
  DetailRule detailRule;
  Text detailLeftMarker;
  Text detailRightMarker;
  // A text (GBK) that the site's result page holds when the search found nothing: an
  // answered page without rows and without it is a page of another shape (search/
  // search_outcome.h). Empty: the site's pages cannot tell, every page without rows counts
  // as "no hits".
  Text noHitsMarker;
};

// The shipped table, in the order of EngineCombo's items.
// Example: BuiltInSites()[0].siteId == 1, BuiltInSites().size() == 3.
[[nodiscard]] std::span<const SiteDefinition> BuiltInSites();

// The row of `sites` whose siteId is `siteId`; nullptr when there is none.
[[nodiscard]] const SiteDefinition* FindSite(int siteId, std::span<const SiteDefinition> sites);

}  // namespace trawler

#endif  // TRAWLER_SEARCH_SITE_TABLE_H_
