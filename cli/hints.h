// The hints trawler-cli adds to its diagnostics when the likely cause is the set-up, not a
// site: a placeholder host of the build that cannot be resolved, a proxy name that cannot
// be resolved, and an upper-case HTTP_PROXY that nothing reads. A hint only names what the
// user has at hand: the source tree's fixture script and build options only when the
// program runs from the build tree it was built in, never from an installed package.
//
// Thread-safety: pure functions; any thread.
#ifndef TRAWLER_CLI_HINTS_H_
#define TRAWLER_CLI_HINTS_H_

#include <optional>
#include <string>

#include "search/site_table.h"

namespace trawler {

// What the hints depend on besides the run's requests (read from the environment at start).
struct HintSurroundings {
  bool httpProxyLower = false;  // http_proxy is set and not empty
  bool httpProxyUpper = false;  // HTTP_PROXY is set and not empty
  bool inBuildTree = false;     // the program runs from the build tree's bin/
};

// The line for a placeholder host (engine1.example) that could not be resolved, without
// the program's name in front.
// Example: "engine1.example is a placeholder host of this build, not a real site: ...".
[[nodiscard]] std::string PlaceholderHostHint(const SiteDefinition& site, bool inBuildTree);

// The line for a proxy whose name could not be resolved.
[[nodiscard]] std::string UnresolvedProxyHint();

// The line for HTTP_PROXY set without http_proxy (libcurl reads http_proxy only in lower
// case for http, on purpose); nullopt when that is not the case.
[[nodiscard]] std::optional<std::string> ProxyVariableHint(const HintSurroundings& surroundings);

}  // namespace trawler

#endif  // TRAWLER_CLI_HINTS_H_
