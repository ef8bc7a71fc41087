#include "search/site_search.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "search/mirrors.h"
#include "search/search_outcome.h"
#include "text/code_page.h"
#include "text/regex_matcher.h"
#include "text/text_ops.h"
#include "web/http_exchange.h"

namespace trawler {
namespace {

Text EncodeKeyword(const Text& keyword) {
  return UrlEncode(keyword, /*keepPlain=*/false, /*utf8First=*/true);
}

// The body of a POST: the site's body with the keyword read from the box and encoded anew
// for each request. A GET has none.
std::optional<Text> RequestBody(const SiteDefinition& site, ControlsPort& port) {
  if (site.method != HttpMethod::kPost) return std::nullopt;
  const Text keyword = EncodeKeyword(port.KeywordText());
  return ExpandPlaceholders(site.body, {.keyword = &keyword});
}

// The one moment a routine reads the page counter is when it builds this URL.
Text ResultPageUrl(const SiteDefinition& site, const std::string& origin, const Text& key,
                   const PageCounter& page) {
  const Text pageText = std::to_string(page.Load());
  PlaceholderValues values{.page = &pageText};
  if (site.shape == RequestShape::kKeyThenResults) {
    values.key = &key;
  } else {
    values.keyword = &key;
  }
  return origin + ExpandPlaceholders(site.searchPath, values);
}

// Runs the site's pattern over the page and writes one row per match. Rows are addressed
// as i - 1 from the top: the routine emptied the list itself and counts on being its only
// writer. The count is read once, before the loop.
// The page is handed over to the matcher, which keeps it: a page is not copied. Returns the
// number of rows written.
int FillRows(ControlsPort& port, RegexMatcher& matcher, const SiteDefinition& site, Text page) {
  matcher.Create(site.pattern, std::move(page));
  const int count = matcher.MatchCount();
  for (int i = 1; i <= count; ++i) {
    // The row's texts are read first and the row is then written in one go (AppendRow and
    // its five cells in order), so that a window takes it in one hand-over.
    std::array<Text, kResultColumns> cells;
    cells[0] = std::to_string(i);
    for (std::size_t column = 1; column < cells.size(); ++column) {
      cells[column] = matcher.SubMatchText(i, site.columnGroups[column - 1]);
    }
    port.AppendFilledRow(i - 1, cells);
  }
  return count;
}

}  // namespace

void SearchSite(const SiteDefinition& site, ControlsPort& port, const PageCounter& page,
                HostsInUse* inUse) {
  RegexMatcher matcher;
  SearchOutcomeRecorder outcome;
  port.ClearRows();
  const int method = static_cast<int>(site.method);
  Text key;
  Text resultPage;
  if (site.shape == RequestShape::kKeyThenResults) {
    // The key page answers the keyword with a link to its first result page, which names
    // the search key; the host that answered it serves the result page too.
    Text keyPage;
    const std::string origin = FetchFromHosts(site, inUse, [&](const std::string& host) {
      keyPage = FetchPageText(host + site.keyPagePath, method, RequestBody(site, port));
    });
    key = TextBetween(keyPage, site.keyLeftMarker, site.keyRightMarker);
    if (key.empty()) outcome.NoteKeyMissing();
    const Text url = ResultPageUrl(site, origin, key, page);
    resultPage = FetchPageText(url, method, RequestBody(site, port));
  } else {
    key = EncodeKeyword(port.KeywordText());
    FetchFromHosts(site, inUse, [&](const std::string& host) {
      // The URL (and with it the page counter) is read before the body, as one request does.
      const Text url = ResultPageUrl(site, host, key, page);
      resultPage = FetchPageText(url, method, RequestBody(site, port));
    });
  }
  const int rows = FillRows(port, matcher, site, std::move(resultPage));
  port.ShowSearchOutcome(outcome.Outcome(rows, matcher.subject, site));
}

void ShowPageRows(const SiteDefinition& site, ControlsPort& port, Text page) {
  RegexMatcher matcher;
  port.ClearRows();
  FillRows(port, matcher, site, std::move(page));
}

SiteRoutines DefaultSiteRoutines(std::span<const SiteDefinition> sites,
                                 std::shared_ptr<HostsInUse> inUse) {
  if (!inUse) inUse = std::make_shared<HostsInUse>();
  SiteRoutines routines;
  routines.reserve(sites.size());
  for (const SiteDefinition& site : sites) {
    routines.emplace_back([&site, inUse](ControlsPort& port, const PageCounter& page) {
      SearchSite(site, port, page, inUse.get());
    });
  }
  return routines;
}

}  // namespace trawler
