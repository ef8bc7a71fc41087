#include "cli/placeholder_hint.h"

#include <algorithm>
#include <string>

#include "cli/site_hosts.h"

namespace trawler {

void PlaceholderHint::Check(const SiteDefinition& site, const Reports& reports, Printer& printer) {
  if (given_ || !IsPlaceholderHost(site.hosts.front())) return;
  const bool unresolved = std::any_of(reports.begin(), reports.end(), [](const auto& report) {
    return report.outcome == TransportOutcome::kCouldNotResolve;
  });
  if (!unresolved) return;
  given_ = true;
  const std::string id = std::to_string(site.siteId);
  printer.Err("trawler-cli: " + ShownHost(site.hosts.front()) +
              " is a placeholder host of this build, not a real site: start "
              "tools/fixture_sites.py and point http_proxy at it (README: trawler-cli "
              "against the fixture sites), give a real host with --host " +
              id + "=NAME or TRAWLER_HOSTS, or build with -DTRAWLER_SITE" + id + "_HOST=NAME");
}

}  // namespace trawler
