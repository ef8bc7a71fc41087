#include "cli/search_command.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/desktop_open.h"
#include "cli/exit_codes.h"
#include "cli/hits.h"
#include "cli/placeholder_hint.h"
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
                Printer& printer)
      : options_(options),
        table_(std::move(table)),
        printer_(printer),
        writer_(MakeHitWriter(options.format, {.site = options.sites.size() > 1,
                                               .page = options.pages > 1,
                                               .address = options.magnet})) {}

  Result<int> Run() {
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
    if (Result<> header = printer_.Out(writer_->Header()); !header) return header.error();
    int code = kExitNoHits;
    std::optional<Block> openBlock;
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
      if (options_.open) openBlock = std::move(block);
      if (!run.Finished()) ShowProgress(run.Progress());
    }
    printer_.ClearProgress();
    if (options_.merge) {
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
      if (Result<> printed = PrintHits(merged_, *writer_, printer_); !printed) {
        return printed.error();
      }
    }
    if (dropped_ > 0) {
      printer_.Err("trawler-cli: --unique left out " + Plural(dropped_, "hit", "hits") +
                   " whose info-hash was printed before");
    }
    if (openBlock) code = CombineExitCodes(code, Open(*openBlock));
    return code;
  }

 private:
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
    Result<> printed;
    if (options_.merge || options_.sort != SortKey::kNone || options_.unique) {
      std::vector<Hit> hits;
      hits.reserve(block.rows.size());
      for (std::size_t row = 0; row < block.rows.size(); ++row) hits.push_back(HitOf(block, row));
      if (options_.merge) {
        merged_.insert(merged_.end(), std::make_move_iterator(hits.begin()),
                       std::make_move_iterator(hits.end()));
      } else {
        if (options_.unique) dropped_ += DropRepeatedInfoHashes(hits, seen_);
        SortHits(hits, options_.sort);
        printed = PrintHits(hits, *writer_, printer_);
      }
    } else {
      // Row by row, so that a reader that has gone stops the formatting too.
      printed = PrintHits(
          block.rows.size(), [&](std::size_t row) { return HitOf(block, row); }, *writer_,
          printer_);
    }
    if (!printed) return printed.error();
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

  // --open: hands the address of hit N of the one block to the desktop.
  int Open(const Block& block) {
    const int number = *options_.open;
    const std::string head = BlockHead(SiteOf(block), block.page, block.host);
    const std::string hitName = "hit " + std::to_string(number);
    std::size_t row = 0;
    while (row < block.rows.size() &&
           MakeHit(block.rows[row], SiteOf(block), block.page, true, block.host).number != number) {
      ++row;
    }
    if (row == block.rows.size()) {
      printer_.Err(head + "cannot open " + hitName + ": the page has " +
                   Plural(block.rows.size(), "hit", "hits"));
      return kExitFailed;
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
      printer_.Err(head + "cannot open " + hitName + ": no download address (" +
                   RequestFailure(lookup.reports).value_or("the detail page holds none") + ")");
      return kExitFailed;
    }
    if (!OpenableAddress(address)) {
      printer_.Err(head + "will not open " + hitName + ": '" + PlainField(address) +
                   "' is not a magnet, http or https address");
      return kExitFailed;
    }
    if (const Result<> opened = OpenWithDesktop(address); !opened) {
      printer_.Err(head + "cannot open " + hitName + ": " + opened.error().message);
      return kExitFailed;
    }
    printer_.Err(head + "opened " + hitName + " with xdg-open");
    return kExitHits;
  }

  const CliOptions& options_;
  std::shared_ptr<const RunSiteTable> table_;
  Printer& printer_;
  std::unique_ptr<HitWriter> writer_;
  std::vector<Hit> merged_;
  std::set<std::string> seen_;  // --unique: the info-hashes printed (or to be printed)
  std::size_t dropped_ = 0;     // --unique: the hits left out
  PlaceholderHint hint_;
};

}  // namespace

Result<int> RunSearchCommand(const CliOptions& options,
                             const std::shared_ptr<const RunSiteTable>& table, Printer& printer) {
  return SearchCommand(options, table, printer).Run();
}

}  // namespace trawler
