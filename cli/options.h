// trawler-cli's command line, read with glibc's getopt_long: long options with a separate
// value or "=value", the short forms -s -p -j -m -t -h -V (bundled as getopt allows: -js2),
// any unambiguous abbreviation of a long option (--mag for --magnet), and options before or
// after the words. "--" ends the options. The first word "detail" (before any "--") asks
// for a download address instead of a search; without --site, the site of an http(s) link
// is found by the link's host. Otherwise the words are the keyword, joined by single spaces
// (`trawler-cli ubuntu desktop` searches "ubuntu desktop"). --open and --copy take an
// optional hit number: "--open=2", or "--open 2" when the word after it is a number (a
// keyword that is a number then goes before the option or after "--").
// A malformed TRAWLER_HOSTS is an error of every run except --help.
//
// Thread-safety: ParseCliOptions uses getopt_long's global state (optind, optarg ...):
// call it from one thread at a time.
#ifndef TRAWLER_CLI_OPTIONS_H_
#define TRAWLER_CLI_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/colour.h"
#include "cli/output.h"
#include "cli/result.h"
#include "cli/site_hosts.h"
#include "search/hits.h"
#include "search/site_table.h"
#include "web/transport.h"

namespace trawler {

inline constexpr std::int32_t kMostPages = 100;  // --pages: the most pages one run asks for

struct CliOptions {
  enum class Mode { kSearch, kDetail, kHelp, kVersion };
  Mode mode = Mode::kSearch;
  OutputFormat format = OutputFormat::kTsv;
  bool raw = false;     // --raw: fields as the page wrote them
  bool magnet = false;  // --magnet / --resolve
  SortKey sort = SortKey::kNone;
  bool merge = false;
  bool unique = false;       // --unique: each info-hash once (it turns on magnet too)
  std::optional<int> open;   // --open N: the number of the hit to hand to the desktop
  std::optional<int> copy;   // --copy N: the number of the hit to copy to the clipboard
  bool openPicked = false;   // --open without N: open the hits picked on the terminal
  bool copyPicked = false;   // --copy without N: copy the hits picked on the terminal
  bool formatGiven = false;  // --json or --csv (a table for a program, not a person)
  bool header = false;       // --header: TSV with a line naming the columns first
  ColorChoice color = ColorChoice::kAuto;
  std::optional<std::int32_t> limit;  // --limit N: print at most N hits
  std::string match;                  // --match REGEX (UTF-8); empty: every hit
  std::vector<int> sites;             // site ids to search, in the table's order; for
                                      // `detail` without --site empty (the link's host's)
  bool allSites = false;
  std::int32_t page = 1;
  std::int32_t pages = 1;
  std::optional<std::int32_t> timeoutSeconds;
  std::vector<HostOverride> hosts;  // TRAWLER_HOSTS first, then every --host, in order
  std::string argument;  // the keyword (the words joined by spaces), or the link of `detail`
};

// Reads `args` (without the program's name) against the sites of `sites`; `hostsVariable`
// is the value of TRAWLER_HOSTS, if set. On a usage error the error is one line saying what
// is wrong.
// Example: ParseCliOptions({"-s", "2", "film"}, {}, BuiltInSites())->sites == {2}.
[[nodiscard]] Result<CliOptions> ParseCliOptions(std::span<const std::string> args,
                                                 std::optional<std::string_view> hostsVariable,
                                                 std::span<const SiteDefinition> sites);

// The transport settings of a run: the program's own, or with --timeout each request ends
// after that many seconds at most, and so do connecting and a stall, which are never
// allowed longer than the whole request.
// Example: with --timeout 2, TransportSettingsFor(options).totalTimeoutMs == 2000.
[[nodiscard]] TransportSettings TransportSettingsFor(const CliOptions& options);

// The usage text of --help.
[[nodiscard]] std::string UsageText(std::span<const SiteDefinition> sites);

}  // namespace trawler

#endif  // TRAWLER_CLI_OPTIONS_H_
