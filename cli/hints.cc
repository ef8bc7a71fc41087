/*
 * Builds the hint lines that follow a diagnostic when the set-up, not a site, is the likely cause;
 * each function only assembles text from its arguments.
 */
#include "cli/hints.h"

namespace trawler {

std::string PlaceholderHostHint(const SiteDefinition& site, bool inBuildTree) {
  const std::string id = std::to_string(site.siteId);
  std::string text = ShownHost(site.hosts.front());
  text += " is a placeholder host of this build, not a real site: ";
  // Only from the build tree are the fixture script and the build option named; for site 2 the
  // option reads -DTRAWLER_SITE2_HOST=NAME.
  if (inBuildTree) {
    text +=
        "start tools/fixture_sites.py and point http_proxy at it (README: trawler-cli "
        "against the fixture sites), give a real host with --host " +
        id + "=NAME or TRAWLER_HOSTS, or build with -DTRAWLER_SITE" + id + "_HOST=NAME";
  } else {
    text += "give a real host with --host " + id +
            "=NAME or in TRAWLER_HOSTS (man trawler-cli: ENVIRONMENT)";
  }
  return text;
}

std::string UnresolvedProxyHint() {
  return "the proxy's name could not be resolved: check the host in http_proxy, or unset "
         "http_proxy to connect directly";
}

std::optional<std::string> ProxyVariableHint(const HintSurroundings& surroundings) {
  // The hint comes only when HTTP_PROXY is set and http_proxy is not; with both set, http_proxy is
  // read and nothing needs saying.
  if (!surroundings.httpProxyUpper || surroundings.httpProxyLower) return std::nullopt;
  return "HTTP_PROXY is set but not read: for http addresses only the lower-case http_proxy "
         "is (as in curl, so that a web server's Proxy header cannot set it); set http_proxy";
}

}  // namespace trawler
