#include "cli/cli_app.h"

#include <cerrno>
#include <memory>
#include <string>

#include "cli/detail_command.h"
#include "cli/errno_text.h"
#include "cli/keyword_check.h"
#include "cli/options.h"
#include "cli/printer.h"
#include "cli/search_command.h"
#include "cli/site_hosts.h"

namespace trawler {
namespace {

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
  if (const auto hint = ProxyVariableHint(environment.hints)) {
    printer.Err("trawler-cli: " + *hint);
  }
  if (detail) return RunDetailCommand(options, *table, environment.hints, printer);
  return RunSearchCommand(options, table, environment, printer);
}

}  // namespace

int RunCli(std::span<const std::string> args, OutputChannel& out, OutputChannel& err,
           const CliEnvironment& environment) {
  Printer printer(out, err, environment.stderrIsTerminal);
  try {
    return Run(args, environment, printer);
  } catch (const OutputFailed& failure) {
    // A reader that has gone has what it wanted (`| head -1`): no failure, as in ripgrep,
    // so that a script under `set -o pipefail` goes on.
    if (failure.error == EPIPE) return kExitHits;
    printer.Err("trawler-cli: write error: " + ErrnoText(failure.error));
    return kExitOutputFailed;
  }
}

}  // namespace trawler
