/*
 * Prints a hint about an unresolved proxy or placeholder host, each at most once per object.
 */
#include "cli/placeholder_hint.h"

#include <algorithm>
#include <string>

#include "cli/hints.h"
#include "cli/site_hosts.h"

namespace trawler {

void PlaceholderHint::Check(const SiteDefinition& site, const Reports& reports, Printer& printer) {
  // An unresolved proxy returns here, so it suppresses the placeholder hint for this call even
  // after its own hint was already given.
  if (ProxyUnresolved(reports)) {
    if (!proxyGiven_) printer.Err("trawler-cli: " + UnresolvedProxyHint());
    proxyGiven_ = true;
    return;
  }
  if (given_ || !IsPlaceholderHost(site.hosts.front())) return;
  const bool unresolved = std::any_of(reports.begin(), reports.end(), [](const auto& report) {
    return report.outcome == TransportOutcome::kCouldNotResolve;
  });
  if (!unresolved) return;
  given_ = true;
  printer.Err("trawler-cli: " + PlaceholderHostHint(site, inBuildTree_));
}

}  // namespace trawler
