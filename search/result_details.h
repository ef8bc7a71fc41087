// Result details: what a left click on ResultList shows in TitleEdit and AddressEdit.
//
// The site's detail rule (SiteDefinition::detailRule) says what the row's link column holds.
// A link to the hit's detail page (kLinkIsUrl, kLinkAfterHost): the handler fetches that page
// (on the calling thread, synchronously) and cuts the download address out of it. The
// address itself (kLinkIsAddress): no request. The site is the one chosen in EngineCombo at
// the time of the click, not the one whose search filled the list.
//
// Thread-safety: runs on the GUI thread; its request blocks that thread until it ends (the
// request routine's own time-outs bound it, and the window adds a total limit).
#ifndef TRAWLER_SEARCH_RESULT_DETAILS_H_
#define TRAWLER_SEARCH_RESULT_DETAILS_H_

#include <span>

#include "search/controls_port.h"
#include "search/mirrors.h"
#include "search/site_table.h"

namespace trawler {

enum class DetailBox { kTitleEdit, kAddressEdit };

// The handler of a left click on ResultList (on a row or on empty space). A site whose link
// leads to a detail page: fetch that page, then TitleEdit gets column 1 and AddressEdit the
// text between the site's markers (emptied when the request fails or a marker is missing).
// A site whose link is the address: TitleEdit gets column 1 and AddressEdit column 4, with no
// request. No valid site: nothing changes. The sites are those of `sites`, tested in its
// order. A detail page "after the host" comes from the site's hosts as search/mirrors.h
// says, the one `inUse` names first (the host that served the search).
void OnResultListClicked(ControlsPort& port, std::span<const SiteDefinition> sites,
                         HostsInUse* inUse = nullptr);

// Reads the first selected row anew and puts the text of its cell in `column` into `box`
// (an empty text when no row is selected).
void CopySelectedCell(ControlsPort& port, int column, DetailBox box);

}  // namespace trawler

#endif  // TRAWLER_SEARCH_RESULT_DETAILS_H_
