// The hint for a build's placeholder host: a site under the reserved domain "example" that
// could not be resolved gets one plain line on stderr saying what to do, once per run (the
// texts: cli/hints.h). A proxy whose name could not be resolved is said to be the cause
// instead.
//
// Thread-safety: an object belongs to the thread of the run.
#ifndef TRAWLER_CLI_PLACEHOLDER_HINT_H_
#define TRAWLER_CLI_PLACEHOLDER_HINT_H_

#include "cli/printer.h"
#include "search/search_runner.h"
#include "search/site_table.h"

namespace trawler {

class PlaceholderHint {
 public:
  // `inBuildTree`: the hint may name the source tree's tools (cli/hints.h).
  explicit PlaceholderHint(bool inBuildTree = false) : inBuildTree_(inBuildTree) {}

  // Prints the hint when `site`'s host is a placeholder, one of `reports` says its name could
  // not be resolved, and no hint was printed yet by this object. When it was the proxy's
  // name that could not be resolved, says that instead (once).
  // Example: "trawler-cli: engine1.example is a placeholder host of this build, ...".
  void Check(const SiteDefinition& site, const Reports& reports, Printer& printer);

 private:
  bool inBuildTree_;
  bool given_ = false;
  bool proxyGiven_ = false;
};

}  // namespace trawler

#endif  // TRAWLER_CLI_PLACEHOLDER_HINT_H_
