#include "search/site_search.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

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

// The body of a POST: the prefix and the keyword, read from the box and encoded anew for
// each request. A GET has none.
std::optional<Text> RequestBody(const SiteDefinition& site, ControlsPort& port) {
  if (site.method != HttpMethod::kPost) return std::nullopt;
  return Text(site.bodyPrefix) + EncodeKeyword(port.KeywordText());
}

// The one moment a routine reads the page counter is when it builds this URL.
Text ResultPageUrl(const SiteDefinition& site, const Text& key, const PageCounter& page) {
  Text url = "http://";
  url.append(site.host)
      .append(site.searchPrefix)
      .append(key)
      .append(site.searchMiddle)
      .append(std::to_string(page.Load()))
      .append(site.searchSuffix);
  return url;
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

void SearchSite(const SiteDefinition& site, ControlsPort& port, const PageCounter& page) {
  RegexMatcher matcher;
  SearchOutcomeRecorder outcome;
  port.ClearRows();
  const int method = static_cast<int>(site.method);
  Text key;
  if (site.shape == RequestShape::kKeyThenResults) {
    // The key page answers the keyword with a link to its first result page, which names
    // the search key.
    const Text keyPage = FetchPageText("http://" + Text(site.host) + Text(site.keyPagePath), method,
                                       RequestBody(site, port));
    key = TextBetween(keyPage, site.keyLeftMarker, site.keyRightMarker);
    if (key.empty()) outcome.NoteKeyMissing();
  } else {
    key = EncodeKeyword(port.KeywordText());
  }
  const Text url = ResultPageUrl(site, key, page);
  const int rows =
      FillRows(port, matcher, site, FetchPageText(url, method, RequestBody(site, port)));
  port.ShowSearchOutcome(outcome.Outcome(rows, matcher.subject, site));
}

SiteRoutines DefaultSiteRoutines(std::span<const SiteDefinition> sites) {
  SiteRoutines routines;
  routines.reserve(sites.size());
  for (const SiteDefinition& site : sites) {
    routines.emplace_back(
        [&site](ControlsPort& port, const PageCounter& page) { SearchSite(site, port, page); });
  }
  return routines;
}

}  // namespace trawler
