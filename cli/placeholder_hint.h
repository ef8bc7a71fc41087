// The hint for a build's placeholder host: a site under the reserved domain "example" that
// could not be resolved gets one plain line on stderr saying what to do, once per run.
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
  // Prints the hint when `site`'s host is a placeholder, one of `reports` says its name could
  // not be resolved, and no hint was printed yet by this object.
  // Example: "trawler-cli: engine1.example is a placeholder host of this build, ...".
  void Check(const SiteDefinition& site, const Reports& reports, Printer& printer);

 private:
  bool given_ = false;
};

}  // namespace trawler

#endif  // TRAWLER_CLI_PLACEHOLDER_HINT_H_
