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

#include <memory>
#include <span>

#include "search/controls_port.h"
#include "search/dispatch.h"
#include "search/mirrors.h"
#include "search/page_counter.h"
#include "search/site_table.h"

namespace trawler {

// Runs one search of `site` (a row of any site table). The site's hosts are tried as
// search/mirrors.h says, the one `inUse` names first; the host that answers is remembered
// there. Without `inUse` every search tries the hosts in the table's order.
void SearchSite(const SiteDefinition& site, ControlsPort& port, const PageCounter& page,
                HostsInUse* inUse = nullptr);

// The rows a search of `site` writes for a result page `page` (GBK) that has arrived: the
// list emptied, then one row per match of the site's pattern. No request.
void ShowPageRows(const SiteDefinition& site, ControlsPort& port, Text page);

// One routine per row of `sites`, in order: SearchSite over that row, all sharing `inUse`
// (a HostsInUse of their own when null). The rows must outlive the routines.
[[nodiscard]] SiteRoutines DefaultSiteRoutines(std::span<const SiteDefinition> sites,
                                               std::shared_ptr<HostsInUse> inUse = nullptr);

}  // namespace trawler

#endif  // TRAWLER_SEARCH_SITE_SEARCH_H_
