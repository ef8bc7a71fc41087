// trawler-cli: the search core for the terminal.
//
//   trawler-cli [OPTION]... KEYWORD
//   trawler-cli detail [--site N] [--host N=NAME] [--timeout S] [--raw] LINK
//   trawler-cli sites --qbittorrent-plugins DIR
//   trawler-cli --help | --version
//
// The search (cli/search_command.h) runs the site routine of each chosen site (default 1)
// for each chosen page (--page P, --pages N), every one with its own table of controls and
// its own page counter, all at the same time (search/search_runner.h); the keyword is a UTF-8
// argument turned into GBK as the window's text would be, and refused (usage error) when
// GBK cannot hold it (text/keyword_check.h). Each site-page block is printed as soon as it
// is complete, in UTF-8, in the chosen format (cli/output.h), its fields decoded from HTML
// unless --raw, and its diagnostic line follows on stderr. --magnet also fetches each hit's
// download address as a click on its row would; --sort orders each block, --merge prints
// everything at the end; --open N hands hit N's address to the desktop
// (cli/desktop_open.h). `detail` (cli/detail_command.h) prints the address that a click on
// a row holding LINK would show (without --site, at the site whose host the LINK names).
// `sites --qbittorrent-plugins DIR` writes the qBittorrent search plugins of the sites
// (cli/qbittorrent_plugins.h). --host and TRAWLER_HOSTS put other hosts in place of the
// compiled-in ones (cli/site_hosts.h). The same routines as the window's run underneath;
// nothing is scraped twice.
//
// Exit codes (cli/exit_codes.h): 0 hits found (or an address, or hit N opened); 1 every
// site answered, without hits (or without an address); 2 usage error; 3 a site could not be
// reached or failed, also after some hits (its answer broke off, or an address request
// failed), or --open could not open; this wins over hits from another site, so scripts
// notice; 4 standard output could not be written: the program ends at once, with one line
// "trawler-cli: write error: ..." on stderr, or quietly when the reader of a pipe has gone
// (EPIPE).
//
// Thread-safety: RunCli keeps no state of its own between calls, but reads the command line
// with getopt_long (global state): call it from one thread at a time. The transport
// settings it sets are per thread; its searches run on threads of their own.
#ifndef TRAWLER_CLI_CLI_APP_H_
#define TRAWLER_CLI_CLI_APP_H_

#include <optional>
#include <span>
#include <string>

#include "cli/desktop_open.h"
#include "cli/exit_codes.h"
#include "cli/hints.h"
#include "cli/output.h"
#include "cli/pick_session.h"

namespace trawler {

// What RunCli reads from its surroundings besides the arguments.
struct CliEnvironment {
  std::optional<std::string> hosts;  // the value of TRAWLER_HOSTS, when set
  bool stderrIsTerminal = false;     // draw a progress line on stderr while searches run
  // Both terminals: a search shows a table and asks which hits to fetch (cli/pick_session.h).
  bool stdinIsTerminal = false;
  bool stdoutIsTerminal = false;  // also: --color=auto colours
  std::size_t terminalColumns = 80;
  std::optional<std::string> noColor;  // the value of NO_COLOR, when set
  DesktopSession desktop;              // for --copy
  HintSurroundings hints;
  LineReader readLine;  // the answers to the prompt; none: the end of input at once
};

// Runs the tool on `args` (without the program name): hits and addresses to `out`,
// diagnostics to `err`. Returns the exit code. A failed write to `out` ends the run at once
// (exit code 4); failed writes to `err` are ignored. Searches still running then are left
// to end on their own threads.
int RunCli(std::span<const std::string> args, OutputChannel& out, OutputChannel& err,
           const CliEnvironment& environment = {});

}  // namespace trawler

#endif  // TRAWLER_CLI_CLI_APP_H_
