// trawler-cli's search: `trawler-cli [OPTION]... KEYWORD`.
//
// Runs the site routine of each chosen site for each chosen page, all at the same time
// (search/search_runner.h). Each site-page block is printed to stdout as soon as it is
// complete, in the chosen format (cli/output.h), sorted with --sort, or everything at the
// end with --merge; its diagnostic line follows on stderr ("site 2 page 1 (HOST): 3 hits").
// A progress line is drawn on a terminal's stderr while searches run. --match keeps the
// hits whose name matches, --limit N stops after N hits. --open N / --copy N then hand hit
// N's download address to the desktop (cli/desktop_open.h). With stdin and stdout both on a
// terminal and no output option (--json, --csv, --header, --magnet, a hit number), the
// hits are kept for the end and shown as a table to pick from (cli/pick_session.h)
// instead of lines.
//
// Thread-safety: runs on the calling thread; the searches run on threads of their own.
#ifndef TRAWLER_CLI_SEARCH_COMMAND_H_
#define TRAWLER_CLI_SEARCH_COMMAND_H_

#include <memory>

#include "cli/cli_app.h"
#include "cli/options.h"
#include "cli/printer.h"
#include "cli/site_hosts.h"

namespace trawler {

// Searches as `options` say (options.argument: the keyword, UTF-8, already checked) over the
// sites of `table` (shared with the search's workers, which may outlive the call when the
// output fails), in `environment`. Returns the exit code (cli/exit_codes.h): hits, no hits
// or failed; usage for --open N / --copy N of a hit that the page does not have (said on
// stderr); or an error: a hit to pick without a terminal (usage), a failed write to stdout
// (cli/printer.h), which ends the run at once.
[[nodiscard]] Result<int> RunSearchCommand(const CliOptions& options,
                                           const std::shared_ptr<const RunSiteTable>& table,
                                           const CliEnvironment& environment, Printer& printer);

}  // namespace trawler

#endif  // TRAWLER_CLI_SEARCH_COMMAND_H_
