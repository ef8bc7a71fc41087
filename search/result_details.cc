#include "search/result_details.h"

#include "search/dispatch.h"
#include "search/mirrors.h"
#include "text/text_ops.h"
#include "web/http_exchange.h"

namespace trawler {
namespace {

constexpr int kNameColumn = 1;
constexpr int kLinkColumn = 4;

void ShowDetails(ControlsPort& port, const SiteDefinition& site, HostsInUse* inUse) {
  if (site.detailRule == DetailRule::kLinkIsAddress) {
    CopySelectedCell(port, kNameColumn, DetailBox::kTitleEdit);
    CopySelectedCell(port, kLinkColumn, DetailBox::kAddressEdit);
    return;
  }
  const Text link = port.GetCellText(port.FirstSelectedRow(), kLinkColumn);
  Text page;
  if (site.detailRule == DetailRule::kLinkIsUrl) {
    page = FetchPageText(link);
  } else {
    // The host that serves the site's searches serves its detail pages, with its scheme.
    FetchFromHosts(site, inUse,
                   [&](const std::string& origin) { page = FetchPageText(origin + "/" + link); });
  }
  // Both boxes change only once the request has ended, the title first.
  CopySelectedCell(port, kNameColumn, DetailBox::kTitleEdit);
  port.SetAddressText(TextBetween(page, site.detailLeftMarker, site.detailRightMarker));
}

}  // namespace

void CopySelectedCell(ControlsPort& port, int column, DetailBox box) {
  const Text text = port.GetCellText(port.FirstSelectedRow(), column);
  if (box == DetailBox::kTitleEdit) {
    port.SetTitleText(text);
  } else {
    port.SetAddressText(text);
  }
}

void OnResultListClicked(ControlsPort& port, std::span<const SiteDefinition> sites,
                         HostsInUse* inUse) {
  // One test per site, each reading the selection afresh, in the table's order.
  for (const SiteDefinition& site : sites) {
    if (SelectedSite(port) == site.siteId) ShowDetails(port, site, inUse);
  }
}

}  // namespace trawler
