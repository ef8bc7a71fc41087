#include "cli/cli_app.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <tuple>
#include <vector>

#include "cli/desktop_open.h"
#include "cli/errno_text.h"
#include "cli/hits.h"
#include "cli/keyword_check.h"
#include "cli/options.h"
#include "cli/site_hosts.h"
#include "search/search_runner.h"
#include "text/code_page.h"
#include "text/text_ops.h"

namespace trawler {
namespace {

// Output is handed to the channel in pieces of about this size, and the channel's answer is
// checked after each: a reader that has gone stops the program before it formats the rest.
constexpr std::size_t kWriteChunk = std::size_t{64} * 1024;
// How often the program looks at stdout's reader and redraws the progress line while it
// waits for searches.
constexpr std::chrono::milliseconds kPollInterval{100};

// Thrown by Printer::Out when stdout cannot be written; caught in RunCli.
struct OutputFailed {
  int error;
};

// stdout and stderr of a run, with the progress line (on a terminal) kept out of the way of
// everything else.
class Printer {
 public:
  Printer(OutputChannel& out, OutputChannel& err, bool progress)
      : out_(out), err_(err), progress_(progress) {}

  // Writes to stdout; throws OutputFailed when that fails.
  void Out(std::string_view text) {
    if (text.empty()) return;
    ClearProgress();
    if (const int error = out_.Write(text); error != 0) throw OutputFailed{error};
  }
  // One line to stderr (its line end added); a failure there is ignored.
  void Err(std::string_view line) {
    ClearProgress();
    std::string text(line);
    text += '\n';
    err_.Write(text);
  }
  // Throws OutputFailed (EPIPE) when nothing written to stdout would be read any more.
  void CheckReader() {
    if (out_.ReaderGone()) throw OutputFailed{EPIPE};
  }
  void ShowProgress(const std::string& text) {
    if (!progress_ || text == shown_) return;
    err_.Write("\r\033[K" + text);
    shown_ = text;
  }
  void ClearProgress() {
    if (!progress_ || shown_.empty()) return;
    err_.Write("\r\033[K");
    shown_.clear();
  }

 private:
  OutputChannel& out_;
  OutputChannel& err_;
  bool progress_;
  std::string shown_;
};

std::string Plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The transport settings of a run: the program's own, or with --timeout each request ends
// after that many seconds at most, and so do connecting and a stall, which are never
// allowed longer than the whole request.
TransportSettings SettingsFor(const CliOptions& options) {
  TransportSettings settings;
  if (options.timeoutSeconds) {
    const long seconds = *options.timeoutSeconds;
    settings.totalTimeoutMs = seconds * 1000;
    settings.connectTimeoutMs = std::min(settings.connectTimeoutMs, seconds * 1000);
    settings.idleTimeSeconds = std::min(settings.idleTimeSeconds, seconds);
  }
  return settings;
}

std::string VersionText(const RunSiteTable& table) {
  std::string text = "trawler-cli " TRAWLER_VERSION "\n";
  for (const SiteDefinition& site : table.Sites()) {
    text += "site " + std::to_string(site.siteId) + ": " + std::string(site.host);
    if (table.Overridden(site.siteId)) {
      text += " (given at run time)";
    } else if (IsPlaceholderHost(site.host)) {
      text += " (built in; a placeholder, not a real site)";
    } else {
      text += " (built in)";
    }
    text += '\n';
  }
  return text;
}

// "site 2 page 1 (engine2.example): ", the head of a block's diagnostic line.
std::string BlockHead(const SiteDefinition& site, std::int32_t page) {
  return "site " + std::to_string(site.siteId) + " page " + std::to_string(page) + " (" +
         std::string(site.host) + "): ";
}

// Says plainly, once per run, that a placeholder host could not be resolved and what to do.
class PlaceholderHint {
 public:
  void Check(const SiteDefinition& site, const Reports& reports, Printer& printer) {
    if (given_ || !IsPlaceholderHost(site.host)) return;
    const bool unresolved = std::any_of(reports.begin(), reports.end(), [](const auto& report) {
      return report.outcome == TransportOutcome::kCouldNotResolve;
    });
    if (!unresolved) return;
    given_ = true;
    const std::string id = std::to_string(site.siteId);
    printer.Err("trawler-cli: " + std::string(site.host) +
                " is a placeholder host of this build, not a real site: start "
                "tools/fixture_sites.py and point http_proxy at it (README: trawler-cli "
                "against the fixture sites), give a real host with --host " +
                id + "=NAME or TRAWLER_HOSTS, or build with -DTRAWLER_SITE" + id + "_HOST=NAME");
  }

 private:
  bool given_ = false;
};

// The diagnostic of one block and its exit code.
struct BlockOutcome {
  int code = kExitNoHits;
  std::string line;
};

BlockOutcome Diagnose(const Block& block, const SiteDefinition& site) {
  BlockOutcome outcome;
  outcome.line = BlockHead(site, block.page);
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

// The exit code of several outcomes: a failure wins, then hits.
int Combine(int code, int other) {
  if (code == kExitFailed || other == kExitFailed) return kExitFailed;
  if (code == kExitHits || other == kExitHits) return kExitHits;
  return kExitNoHits;
}

// `count` hits, hit i being hitAt(i), formatted into pieces, each written and checked
// before the next is formatted.
template <typename HitAt>
void PrintHits(std::size_t count, const HitAt& hitAt, const HitWriter& writer, Printer& printer) {
  std::string buffer;
  for (std::size_t i = 0; i < count; ++i) {
    writer.Append(hitAt(i), buffer);
    if (buffer.size() >= kWriteChunk) {
      printer.Out(buffer);
      buffer.clear();
    }
  }
  printer.Out(buffer);
}

void PrintHits(const std::vector<Hit>& hits, const HitWriter& writer, Printer& printer) {
  PrintHits(
      hits.size(), [&hits](std::size_t i) -> const Hit& { return hits[i]; }, writer, printer);
}

class SearchCommand {
 public:
  SearchCommand(const CliOptions& options, const std::shared_ptr<const RunSiteTable>& table,
                Printer& printer)
      : options_(options),
        table_(table),
        printer_(printer),
        writer_(MakeHitWriter(options.format, {.site = options.sites.size() > 1,
                                               .page = options.pages > 1,
                                               .address = options.magnet})) {}

  int Run() {
    SearchPlan plan;
    plan.sites = table_->Sites();
    plan.sitesOwner = table_;
    plan.siteIds = options_.sites;
    plan.keyword = Utf8ToGbk(options_.argument);
    plan.firstPage = options_.page;
    plan.pageCount = options_.pages;
    plan.resolveAddresses = options_.magnet;
    plan.settings = SettingsFor(options_);
    SearchRun run(plan);
    printer_.Out(writer_->Header());
    int code = kExitNoHits;
    std::optional<Block> openBlock;
    while (!run.Finished()) {
      std::optional<Block> block = run.NextBlock(kPollInterval);
      printer_.CheckReader();
      if (!block) {
        ShowProgress(run.Progress());
        continue;
      }
      code = Combine(code, Take(*block));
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
      SortHits(merged_, options_.sort);
      PrintHits(merged_, *writer_, printer_);
    }
    if (openBlock) code = Combine(code, Open(*openBlock));
    return code;
  }

 private:
  [[nodiscard]] const SiteDefinition& SiteOf(const Block& block) const {
    return *FindSite(block.siteId, table_->Sites());
  }

  [[nodiscard]] Hit HitOf(const Block& block, std::size_t row) const {
    Hit hit = MakeHit(block.rows[row], SiteOf(block), block.page, options_.raw);
    if (options_.magnet) hit.address = ReadableText(block.addresses[row].address, options_.raw);
    return hit;
  }

  // Prints a complete block (or keeps its hits for the end) and its diagnostic line;
  // returns its exit code.
  int Take(const Block& block) {
    if (options_.merge || options_.sort != SortKey::kNone) {
      std::vector<Hit> hits;
      hits.reserve(block.rows.size());
      for (std::size_t row = 0; row < block.rows.size(); ++row) hits.push_back(HitOf(block, row));
      if (options_.merge) {
        merged_.insert(merged_.end(), std::make_move_iterator(hits.begin()),
                       std::make_move_iterator(hits.end()));
      } else {
        SortHits(hits, options_.sort);
        PrintHits(hits, *writer_, printer_);
      }
    } else {
      // Row by row, so that a reader that has gone stops the formatting too.
      PrintHits(
          block.rows.size(), [&](std::size_t row) { return HitOf(block, row); }, *writer_,
          printer_);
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
    const std::string head = BlockHead(SiteOf(block), block.page);
    const std::string hitName = "hit " + std::to_string(number);
    std::size_t row = 0;
    while (row < block.rows.size() &&
           MakeHit(block.rows[row], SiteOf(block), block.page, true).number != number) {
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
      const ScopedTransportSettings settings(SettingsFor(options_));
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
    if (const std::string why = OpenWithDesktop(address); !why.empty()) {
      printer_.Err(head + "cannot open " + hitName + ": " + why);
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
  PlaceholderHint hint_;
};

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return ToLowerAscii(text.substr(0, prefix.size())) == ToLowerAscii(prefix);
}

// The link of a site whose detail page is "http://" + host + "/" + link, given either as
// the page shows it or as the whole URL of a detail page of that host; nullopt (and the
// reason in `error`) for a URL of another host.
std::optional<std::string> LinkAfterHost(const std::string& argument, const SiteDefinition& site,
                                         std::string& error) {
  std::string_view rest = argument;
  if (StartsWithIgnoringCase(rest, "http://")) {
    rest.remove_prefix(7);
  } else if (StartsWithIgnoringCase(rest, "https://")) {
    rest.remove_prefix(8);
  } else {
    return argument;
  }
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string host(site.host);
  const Text given = ToLowerAscii(authority);
  if (given != ToLowerAscii(host) && given != ToLowerAscii(host + ":80")) {
    error = "the link is a URL of " + std::string(authority) + ", not of site " +
            std::to_string(site.siteId) + " (" + host + ")";
    return std::nullopt;
  }
  return std::string(slash == std::string_view::npos ? "" : rest.substr(slash + 1));
}

int UsageError(const std::string& error, Printer& printer) {
  printer.Err("trawler-cli: " + error);
  printer.Err("Try 'trawler-cli --help' for more information.");
  return kExitUsage;
}

int Detail(const CliOptions& options, const RunSiteTable& table, Printer& printer) {
  const SiteDefinition& site = *FindSite(options.sites.front(), table.Sites());
  std::string link = options.argument;
  if (site.detailRule == DetailRule::kLinkAfterHost) {
    std::string error;
    const std::optional<std::string> stripped = LinkAfterHost(link, site, error);
    if (!stripped) return UsageError(error, printer);
    link = *stripped;
  }
  const ScopedTransportSettings settings(SettingsFor(options));
  const AddressLookup lookup =
      LookUpAddress(table.Sites(), site.siteId, {"", "", "", "", Utf8ToGbk(link)});
  if (!lookup.address.empty()) {
    printer.Out(PlainField(ReadableText(lookup.address, options.raw)) + "\n");
    return kExitHits;
  }
  const std::string head =
      "site " + std::to_string(site.siteId) + " (" + std::string(site.host) + "): ";
  PlaceholderHint hint;
  int code = kExitNoHits;
  if (lookup.reports.empty()) {
    printer.Err(head + "no download address: the link is empty");
  } else if (const auto failure = RequestFailure(lookup.reports)) {
    printer.Err(head + "could not fetch the detail page: " + *failure);
    code = kExitFailed;
  } else {
    printer.Err(head + "no download address: the detail page (" +
                std::to_string(lookup.reports.back().bytesRead) + " bytes) holds none");
  }
  hint.Check(site, lookup.reports, printer);
  return code;
}

int Run(std::span<const std::string> args, const CliEnvironment& environment, Printer& printer) {
  const std::span<const SiteDefinition> sites = BuiltInSites();
  const ParsedOptions parsed = ParseCliOptions(args, environment.hosts, sites);
  if (!parsed.options) return UsageError(parsed.error, printer);
  const CliOptions& options = *parsed.options;
  // Shared with the search's workers, which may outlive this call when output fails.
  const auto table = std::make_shared<const RunSiteTable>(sites, options.hosts);
  switch (options.mode) {
    case CliOptions::Mode::kHelp:
      printer.Out(UsageText(sites));
      return kExitHits;
    case CliOptions::Mode::kVersion:
      printer.Out(VersionText(*table));
      return kExitHits;
    case CliOptions::Mode::kDetail:
    case CliOptions::Mode::kSearch:
      break;
  }
  const bool detail = options.mode == CliOptions::Mode::kDetail;
  if (const auto problem = CheckGbkText(options.argument, detail ? "the link" : "the keyword")) {
    return UsageError(*problem, printer);
  }
  if (detail) return Detail(options, *table, printer);
  return SearchCommand(options, table, printer).Run();
}

}  // namespace

int RunCli(std::span<const std::string> args, OutputChannel& out, OutputChannel& err,
           const CliEnvironment& environment) {
  Printer printer(out, err, environment.stderrIsTerminal);
  try {
    return Run(args, environment, printer);
  } catch (const OutputFailed& failure) {
    // A reader that has gone is no news to anybody: end quietly.
    if (failure.error != EPIPE) {
      printer.Err("trawler-cli: write error: " + ErrnoText(failure.error));
    }
    return kExitOutputFailed;
  }
}

}  // namespace trawler
