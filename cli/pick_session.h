// The search's turn for people on a terminal: the hits as a numbered table (cli/pick.h),
// the prompt, and then only the chosen hits' download addresses fetched (as a click on
// each row would) and handed on: printed on stdout, one per line; copied to the desktop's
// clipboard (--copy); or opened with xdg-open (--open). A bad answer is explained and the
// prompt comes again; "q", an empty answer or the end of input ends it without fetching.
//
// Thread-safety: runs on the calling thread (the fetches too).
#ifndef TRAWLER_CLI_PICK_SESSION_H_
#define TRAWLER_CLI_PICK_SESSION_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/desktop_open.h"
#include "cli/printer.h"
#include "search/hits.h"
#include "search/site_table.h"
#include "search/table_port.h"
#include "web/transport.h"

namespace trawler {

// A hit as listed, and the row it came from (what a click fetches the address for).
struct PickCandidate {
  Hit hit;
  TableControlsPort::Row row;
};

enum class AddressAction { kPrint, kCopy, kOpen };

struct PickSettings {
  AddressAction action = AddressAction::kPrint;
  bool showSite = false;     // a site column (several sites searched)
  bool color = false;        // paint the table
  std::size_t columns = 80;  // the terminal's width
  TransportSettings transport;
  DesktopSession desktop;
};

// One line of input without its line end; nullopt at the end of input.
using LineReader = std::function<std::optional<std::string>()>;

// Shows `candidates` (none: nothing is shown or asked), asks, fetches and hands on. Returns
// kExitHits when nothing was chosen or every chosen address was had and handed on,
// kExitFailed when one could not be (each failure is one line on stderr); fails with the
// error of a failed write to stdout (cli/printer.h).
[[nodiscard]] Result<int> PickAndFetch(std::span<const PickCandidate> candidates,
                                       std::span<const SiteDefinition> sites,
                                       const PickSettings& settings, const LineReader& readLine,
                                       Printer& printer);

// Hands `addresses` (UTF-8, decoded; `labels` name each, as "hit 2") on as `action` says.
// Returns kExitHits, or kExitFailed when an address could not be handed on (said on
// stderr, each line starting with `head`); fails with the error of a failed write to stdout.
[[nodiscard]] Result<int> HandOnAddresses(const std::vector<std::string>& addresses,
                                          const std::vector<std::string>& labels,
                                          AddressAction action, const DesktopSession& desktop,
                                          const std::string& head, Printer& printer);

}  // namespace trawler

#endif  // TRAWLER_CLI_PICK_SESSION_H_
