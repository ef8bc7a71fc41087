#include "cli/cli_app.h"

#include <memory>
#include <string>

#include "cli/detail_command.h"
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

// The run: its exit code, or the error that ended it.
Result<int> Run(std::span<const std::string> args, const CliEnvironment& environment,
                Printer& printer) {
  const std::span<const SiteDefinition> sites = BuiltInSites();
  const Result<CliOptions> parsed = ParseCliOptions(args, environment.hosts, sites);
  if (!parsed) return parsed.error();
  const CliOptions& options = *parsed;
  // Shared with the search's workers, which may outlive this call when output fails.
  const auto table = std::make_shared<const RunSiteTable>(sites, options.hosts);
  switch (options.mode) {
    case CliOptions::Mode::kHelp:
    case CliOptions::Mode::kVersion: {
      const bool help = options.mode == CliOptions::Mode::kHelp;
      const Result<> printed = printer.Out(help ? UsageText(sites) : VersionText(*table));
      if (!printed) return printed.error();
      return kExitHits;
    }
    case CliOptions::Mode::kDetail:
    case CliOptions::Mode::kSearch:
      break;
  }
  const bool detail = options.mode == CliOptions::Mode::kDetail;
  if (Result<> checked = CheckGbkText(options.argument, detail ? "the link" : "the keyword");
      !checked) {
    return checked.error();
  }
  if (detail) return RunDetailCommand(options, *table, printer);
  return RunSearchCommand(options, table, printer);
}

}  // namespace

int RunCli(std::span<const std::string> args, OutputChannel& out, OutputChannel& err,
           const CliEnvironment& environment) {
  Printer printer(out, err, environment.stderrIsTerminal);
  const Result<int> code = Run(args, environment, printer);
  if (!code) return ReportError(code.error(), printer);
  return *code;
}

}  // namespace trawler
