// `trawler-cli sites`: the site table in effect and the site files behind it.
//
//   trawler-cli sites [--json]       the sites in effect, in the order of the window's list:
//                                    id, name, hosts and where each came from ("built in" or
//                                    the file); then each invalid file with its first
//                                    problem. TSV: "ID TAB NAME TAB HOSTS TAB ORIGIN", hosts
//                                    joined by ", "; an invalid file as "invalid TAB
//                                    FILE:LINE:COLUMN: message". --json: one object
//                                    {"sites": [{"id", "name", "hosts": [...], "origin"}],
//                                    "invalid": [{"file", "problem"}]}, hosts as written in
//                                    a file ("mirror.test", "https://other.test").
//   trawler-cli sites --show N       site N's definition in the file format (stdout), the
//                                    start of a mend: sites --show 1 > ~/.config/trawler/
//                                    sites/1.toml
//   trawler-cli sites --check FILE [--page SAVED.html] [--json]
//                                    validates FILE: every problem on stderr; with a saved
//                                    result page (UTF-8) prints the hits FILE's pattern finds
//                                    in it, as a search would (TSV, or JSON Lines).
//
// Exit codes: 0 all well (--check --page: hits found); 1 --check --page found no hit; 2 an
// invalid file (in the table, or the one checked) or a usage error; 4 stdout could not be
// written.
//
// Thread-safety: runs on the calling thread; keeps no state.
#ifndef TRAWLER_CLI_SITES_COMMAND_H_
#define TRAWLER_CLI_SITES_COMMAND_H_

#include <span>
#include <string>

#include "cli/output.h"
#include "search/site_files.h"

namespace trawler {

// Runs `trawler-cli sites` with `args` (those after "sites") over the loaded `table`.
int RunSitesCommand(std::span<const std::string> args, const SiteTable& table, OutputChannel& out,
                    OutputChannel& err);

}  // namespace trawler

#endif  // TRAWLER_CLI_SITES_COMMAND_H_
