// The site routines: each turns the keyword in KeywordEdit into rows of ResultList for one
// search site, with the page number that its page counter holds when the routine builds the
// result page's URL.
//
// A routine empties the list before any request, fetches the site's page(s) with
// FetchPageText as its row of the site table says (one result page, or a key page and then
// the result page of the key found in it), runs the site's pattern over the page with a
// RegexMatcher and writes one row per match: the running number and four groups. At its
// end it tells the port what the search came to (ControlsPort::ShowSearchOutcome; see
// search/search_outcome.h): a dead site, an error answer or a page of another shape leaves
// the list empty, and the outcome says which.
//
// Thread-safety: each routine runs on a worker thread of its own and keeps no state
// between runs; several may run at once. They share only the controls (whose operations
// the port serialises) and, when one dispatch starts them, its page counter (atomic).
#ifndef TRAWLER_SEARCH_SITE_SEARCH_H_
#define TRAWLER_SEARCH_SITE_SEARCH_H_

#include <span>

#include "search/controls_port.h"
#include "search/dispatch.h"
#include "search/page_counter.h"
#include "search/site_table.h"

namespace trawler {

// Runs one search of `site` (a row of any site table).
void SearchSite(const SiteDefinition& site, ControlsPort& port, const PageCounter& page);

// One routine per row of `sites`, in order: SearchSite over that row. The rows must outlive
// the routines.
[[nodiscard]] SiteRoutines DefaultSiteRoutines(std::span<const SiteDefinition> sites);

}  // namespace trawler

#endif  // TRAWLER_SEARCH_SITE_SEARCH_H_
