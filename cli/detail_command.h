// trawler-cli's detail command: `trawler-cli detail --site N LINK` prints the download
// address that a click on a row holding LINK would show. Without --site, LINK must be an
// http:// or https:// URL, and the site is the one whose host (and port) it names among the
// hosts in effect (SiteOfUrl in cli/site_hosts.h).
//
// For a site whose detail page is "http://" + host + "/" + link, LINK may also be the whole
// URL of a detail page of that host (http:// or https://, any case; the host with or
// without ":80"); a URL of another host is a usage error.
//
// Thread-safety: runs on the calling thread, with that thread's transport settings.
#ifndef TRAWLER_CLI_DETAIL_COMMAND_H_
#define TRAWLER_CLI_DETAIL_COMMAND_H_

#include "cli/hints.h"
#include "cli/options.h"
#include "cli/printer.h"
#include "cli/site_hosts.h"

namespace trawler {

// Looks up the address of options.argument (UTF-8, already checked) on site
// options.sites.front() of `table` (when options.sites is empty: the site whose host the
// link names) and prints it as one line to stdout. Returns the exit
// code (cli/exit_codes.h): hits when printed; no hits when the page holds none or the link
// is empty; failed when the page could not be fetched, with its line on stderr; usage for a
// URL of another host, with its lines on stderr. Fails with the error of a failed write to
// stdout.
[[nodiscard]] Result<int> RunDetailCommand(const CliOptions& options, const RunSiteTable& table,
                                           const HintSurroundings& hints, Printer& printer);

}  // namespace trawler

#endif  // TRAWLER_CLI_DETAIL_COMMAND_H_
