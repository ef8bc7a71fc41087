#include "cli/search_command.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/colour.h"
#include "cli/desktop_open.h"
#include "cli/exit_codes.h"
#include "cli/name_filter.h"
#include "cli/pick_session.h"
#include "cli/placeholder_hint.h"
#include "search/hits.h"
#include "search/search_runner.h"
#include "text/code_page.h"

namespace trawler {
namespace {

// `url` without an explicit default port (":80" after an http:// host, ":443" after an
// https:// one), as a browser shows it.
std::string WithoutDefaultPort(const std::string& url) {
  for (const auto& [scheme, port] :
       {std::pair{std::string_view("http://"), std::string_view(":80")},
        std::pair{std::string_view("https://"), std::string_view(":443")}}) {
    if (!url.starts_with(scheme)) continue;
    const std::size_t end = url.find('/', scheme.size());
    const std::size_t hostEnd = end == std::string::npos ? url.size() : end;
    if (hostEnd >= scheme.size() + port.size() &&
        std::string_view(url).substr(hostEnd - port.size(), port.size()) == port) {
      return url.substr(0, hostEnd - port.size()) + url.substr(hostEnd);
    }
  }
  return url;
}

// How often the program looks at stdout's reader and redraws the progress line while it
// waits for searches.
constexpr std::chrono::milliseconds kPollInterval{100};

std::string Plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "site 2 page 1 (engine2.example): ", the head of a block's diagnostic line, naming the
// host (an origin) that served.
std::string BlockHead(const SiteDefinition& site, std::int32_t page, std::string_view host) {
  return "site " + std::to_string(site.siteId) + " page " + std::to_string(page) + " (" +
         ShownHost(host) + "): ";
}

// One line per host skipped for the next: "site 1 page 1 (old.test): skipped: could not
// connect (...)".
void PrintSkips(const SiteDefinition& site, std::int32_t page, const std::vector<HostSkip>& skips,
                Printer& printer) {
  for (const HostSkip& skip : skips) {
    printer.Err(BlockHead(site, page, skip.host) + "skipped: " + skip.why);
  }
}

// The diagnostic of one block and its exit code.
struct BlockOutcome {
  int code = kExitNoHits;
  std::string line;
};

BlockOutcome Diagnose(const Block& block, const SiteDefinition& site) {
  BlockOutcome outcome;
  outcome.line = BlockHead(site, block.page, block.host);
  if (!block.runError.empty()) {
    outcome.code = kExitFailed;
    outcome.line += "could not search: " + block.runError;
    return outcome;
  }
  const std::optional<std::string> failure = RequestFailure(block.reports);
  if (block.rows.empty()) {
    if (failure) {
      outcome.code = kExitFailed;
      outcome.line += "could not search: " + *failure;
    } else {
      outcome.line += "no hits: the site answered " +
                      std::to_string(block.reports.empty() ? 0 : block.reports.back().bytesRead) +
                      " bytes without hits of the expected shape";
    }
    return outcome;
  }
  outcome.code = kExitHits;
  outcome.line += Plural(block.rows.size(), "hit", "hits");
  std::size_t missing = 0;
  std::optional<std::string> why;
  for (const AddressLookup& lookup : block.addresses) {
    if (!lookup.address.empty()) continue;
    ++missing;
    const std::optional<std::string> requestFailure = RequestFailure(lookup.reports);
    // A request that failed makes the site count as failed; a page without the address
    // does not.
    if (requestFailure) outcome.code = kExitFailed;
    if (!why) why = requestFailure.value_or("the detail page holds none");
  }
  if (missing > 0) {
    outcome.line += ", " +
                    Plural(missing, "without a download address", "without a download address") +
                    " (" + *why + ")";
  }
  // Rows of an answer that broke off (a reset, broken chunking, a time-out) are real rows
  // but maybe not all of them: the site counts as failed, so a script does not take a
  // partial list for the whole one.
  if (failure) {
    outcome.code = kExitFailed;
    outcome.line += ", but the answer was cut short: " + *failure;
  }
  return outcome;
}

class SearchCommand {
 public:
  SearchCommand(const CliOptions& options, std::shared_ptr<const RunSiteTable> table,
                const CliEnvironment& environment, Printer& printer)
      : options_(options),
        table_(std::move(table)),
        environment_(environment),
        printer_(printer),
        // A person at a terminal picks; a script (or any output option) gets lines.
        pick_(environment.stdinIsTerminal && environment.stdoutIsTerminal && !options.formatGiven &&
              !options.header && !options.magnet && !options.open && !options.copy),
        color_(options.format == OutputFormat::kTsv &&
               UseColor(options.color, environment.stdoutIsTerminal, NoColor(environment))),
        writer_(
            MakeHitWriter(options.format,
                          {.address = options.magnet, .header = options.header, .color = color_})),
        hint_(environment.hints.inBuildTree) {
    if (!options.match.empty()) {
      std::string error;
      filter_ = NameFilter::Make(options.match, error);  // checked when the options were read
    }
  }

  Result<int> Run() {
    if ((options_.openPicked || options_.copyPicked) && !pick_) {
      const std::string name = options_.openPicked ? "--open" : "--copy";
      return Fail(name + " without a number picks hits on a terminal: give the hit's number (" +
                  name + " N)");
    }
    SearchPlan plan;
    plan.sites = table_->Sites();
    plan.sitesOwner = table_;
    plan.siteIds = options_.sites;
    plan.keyword = Utf8ToGbk(options_.argument);
    plan.firstPage = options_.page;
    plan.pageCount = options_.pages;
    plan.resolveAddresses = options_.magnet;
    plan.settings = TransportSettingsFor(options_);
    SearchRun run(plan);
    if (!pick_) {
      if (Result<> header = printer_.Out(writer_->Header()); !header) return header.error();
    }
    int code = kExitNoHits;
    std::optional<Block> chosenBlock;
    while (!run.Finished()) {
      std::optional<Block> block = run.NextBlock(kPollInterval);
      if (Result<> reader = printer_.CheckReader(); !reader) return reader.error();
      if (!block) {
        ShowProgress(run.Progress());
        continue;
      }
      const Result<int> taken = Take(*block);
      if (!taken) return taken.error();
      code = CombineExitCodes(code, *taken);
      if (options_.open || options_.copy) chosenBlock = std::move(block);
      // --limit: once the hits are out, the searches still running are not waited for.
      if (!Collecting() && LimitReached()) break;
      if (!run.Finished()) ShowProgress(run.Progress());
    }
    printer_.ClearProgress();
    return Finish(code, chosenBlock);
  }

 private:
  // After the last block: the collected hits, the --unique count, and the hit that --open N
  // or --copy N hands on; returns the run's exit code, or the error of a failed write.
  Result<int> Finish(int code, const std::optional<Block>& chosenBlock) {
    if (Collecting()) {
      const Result<int> finished = FinishCollected(code);
      if (!finished) return finished.error();
      code = *finished;
    }
    if (dropped_ > 0) {
      printer_.Err("trawler-cli: --unique left out " + Plural(dropped_, "hit", "hits") +
                   " whose info-hash was printed before");
    }
    // Hits that --match or --limit left out were not found, as far as a script can tell.
    if (code == kExitHits && kept_ == 0) code = kExitNoHits;
    if (chosenBlock) {
      const int handed = HandOnChosen(*chosenBlock);
      if (handed == kExitUsage) return kExitUsage;
      code = CombineExitCodes(code, handed);
    }
    return code;
  }

  // --merge or the table: the kept hits in order, sorted, cut at --limit, then printed or
  // picked from; returns the exit code with the picking's part in it, or the error of a
  // failed write to stdout.
  Result<int> FinishCollected(int code) {
    // Blocks arrive in the order they end; the sites' order, pages and numbers first
    // make the order of hits that sort alike the same on every run.
    std::stable_sort(merged_.begin(), merged_.end(), [this](const Hit& a, const Hit& b) {
      const auto place = [this](const Hit& hit) {
        const auto site = std::find(options_.sites.begin(), options_.sites.end(), hit.site);
        return std::tuple(site - options_.sites.begin(), hit.page, hit.number);
      };
      return place(a) < place(b);
    });
    if (options_.unique) dropped_ += DropRepeatedInfoHashes(merged_, seen_);
    SortHits(merged_, options_.sort);
    if (options_.limit && merged_.size() > static_cast<std::size_t>(*options_.limit)) {
      merged_.resize(static_cast<std::size_t>(*options_.limit));
    }
    kept_ = merged_.size();
    if (pick_) {
      if (merged_.empty()) return code;
      const Result<int> picked = Pick();
      if (!picked) return picked.error();
      return CombineExitCodes(code, *picked);
    }
    if (Result<> printed = PrintHits(merged_, *writer_, printer_); !printed) {
      return printed.error();
    }
    return code;
  }

  static std::optional<std::string_view> NoColor(const CliEnvironment& environment) {
    if (!environment.noColor) return std::nullopt;
    return std::string_view(*environment.noColor);
  }

  // Hits are kept for the end (--merge, or the table to pick from) rather than printed.
  [[nodiscard]] bool Collecting() const { return options_.merge || pick_; }

  [[nodiscard]] bool LimitReached() const {
    return options_.limit && kept_ >= static_cast<std::size_t>(*options_.limit);
  }

  [[nodiscard]] const SiteDefinition& SiteOf(const Block& block) const {
    return *FindSite(block.siteId, table_->Sites());
  }

  [[nodiscard]] Hit HitOf(const Block& block, std::size_t row) const {
    Hit hit = MakeHit(block.rows[row], SiteOf(block), block.page, options_.raw, block.host);
    if (!block.reports.empty()) hit.pageUrl = WithoutDefaultPort(block.reports.back().url);
    if (options_.magnet) SetAddress(hit, block.addresses[row].address, options_.raw);
    return hit;
  }

  // Prints a complete block (or keeps its hits for the end) and its diagnostic line;
  // returns its exit code, or the error of a failed write to stdout.
  Result<int> Take(const Block& block) {
    std::vector<Hit> hits;
    hits.reserve(block.rows.size());
    for (std::size_t row = 0; row < block.rows.size(); ++row) {
      Hit hit = HitOf(block, row);
      if (filter_ && !filter_->Keeps(hit.name)) continue;
      if (pick_) rows_[{hit.site, hit.page, hit.number}] = block.rows[row];
      hits.push_back(std::move(hit));
    }
    if (Collecting()) {
      kept_ += hits.size();
      merged_.insert(merged_.end(), std::make_move_iterator(hits.begin()),
                     std::make_move_iterator(hits.end()));
    } else {
      if (options_.unique) dropped_ += DropRepeatedInfoHashes(hits, seen_);
      SortHits(hits, options_.sort);
      if (options_.limit) {
        const auto left = static_cast<std::size_t>(*options_.limit) -
                          std::min(kept_, static_cast<std::size_t>(*options_.limit));
        if (hits.size() > left) hits.resize(left);
      }
      kept_ += hits.size();
      // Piece by piece, so that a reader that has gone stops the formatting too.
      if (Result<> printed = PrintHits(hits, *writer_, printer_); !printed) {
        return printed.error();
      }
    }
    PrintSkips(SiteOf(block), block.page, block.skips, printer_);
    for (const AddressLookup& lookup : block.addresses) {
      PrintSkips(SiteOf(block), block.page, lookup.skips, printer_);
    }
    const BlockOutcome outcome = Diagnose(block, SiteOf(block));
    printer_.Err(outcome.line);
    Reports all = block.reports;
    for (const AddressLookup& lookup : block.addresses) {
      all.insert(all.end(), lookup.reports.begin(), lookup.reports.end());
    }
    hint_.Check(SiteOf(block), all, printer_);
    return outcome.code;
  }

  void ShowProgress(const RunProgress& progress) {
    std::string text = "trawler-cli: " + std::to_string(progress.searchesDone) + " of " +
                       Plural(progress.searches, "search", "searches") + " done";
    if (options_.magnet) {
      text += ", " + std::to_string(progress.addressesDone) + " of " +
              Plural(progress.addresses, "address", "addresses");
    }
    printer_.ShowProgress(text);
  }

  // The table of the kept hits, the prompt, and the chosen hits' addresses.
  Result<int> Pick() {
    std::vector<PickCandidate> candidates;
    candidates.reserve(merged_.size());
    for (const Hit& hit : merged_) {
      candidates.push_back({hit, rows_.at({hit.site, hit.page, hit.number})});
    }
    PickSettings settings;
    settings.action = options_.openPicked   ? AddressAction::kOpen
                      : options_.copyPicked ? AddressAction::kCopy
                                            : AddressAction::kPrint;
    settings.showSite = options_.sites.size() > 1;
    settings.color = color_;
    settings.columns = environment_.terminalColumns;
    settings.transport = TransportSettingsFor(options_);
    settings.desktop = environment_.desktop;
    const LineReader noInput = [] { return std::optional<std::string>(); };
    return PickAndFetch(candidates, table_->Sites(), settings,
                        environment_.readLine ? environment_.readLine : noInput, printer_);
  }

  // --open N / --copy N: hands the address of hit N of the one block on. A hit that the
  // page does not have is a usage error (kExitUsage, said on stderr).
  int HandOnChosen(const Block& block) {
    const bool open = options_.open.has_value();
    const int number = open ? *options_.open : *options_.copy;
    const std::string verb = open ? "open" : "copy";
    const std::string head = BlockHead(SiteOf(block), block.page, block.host);
    const std::string hitName = "hit " + std::to_string(number);
    std::size_t row = 0;
    while (row < block.rows.size() && HitNumber(block.rows[row]) != number) ++row;
    if (row == block.rows.size()) {
      printer_.Err(head + "cannot " + verb + " " + hitName + ": the page has " +
                   Plural(block.rows.size(), "hit", "hits"));
      // A page that could not be had may well have that hit.
      const bool failed = !block.runError.empty() || RequestFailure(block.reports).has_value();
      return failed ? kExitFailed : kExitUsage;
    }
    AddressLookup lookup;
    if (options_.magnet) {
      lookup = block.addresses[row];
    } else {
      const ScopedTransportSettings settings(TransportSettingsFor(options_));
      lookup = LookUpAddress(table_->Sites(), block.siteId, block.rows[row]);
    }
    // Always decoded: the desktop needs a usable address, whatever is printed.
    const std::string address = ReadableText(lookup.address, /*raw=*/false);
    if (address.empty()) {
      printer_.Err(head + "cannot " + verb + " " + hitName + ": no download address (" +
                   RequestFailure(lookup.reports).value_or("the detail page holds none") + ")");
      return kExitFailed;
    }
    const Result<int> handed =
        HandOnAddresses({address}, {hitName}, open ? AddressAction::kOpen : AddressAction::kCopy,
                        environment_.desktop, head, printer_);
    // Open and copy write nothing to stdout.
    return handed ? *handed : kExitFailed;
  }

  const CliOptions& options_;
  std::shared_ptr<const RunSiteTable> table_;
  const CliEnvironment& environment_;
  Printer& printer_;
  bool pick_;
  bool color_;
  std::unique_ptr<HitWriter> writer_;
  std::optional<NameFilter> filter_;
  std::vector<Hit> merged_;
  // With pick_: the row of each kept hit, by site, page and number.
  std::map<std::tuple<int, std::int32_t, int>, TableControlsPort::Row> rows_;
  std::size_t kept_ = 0;        // hits printed or kept for the end
  std::set<std::string> seen_;  // --unique: the info-hashes printed (or to be printed)
  std::size_t dropped_ = 0;     // --unique: the hits left out
  PlaceholderHint hint_;
};

}  // namespace

Result<int> RunSearchCommand(const CliOptions& options,
                             const std::shared_ptr<const RunSiteTable>& table,
                             const CliEnvironment& environment, Printer& printer) {
  return SearchCommand(options, table, environment, printer).Run();
}

}  // namespace trawler
