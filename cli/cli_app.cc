/*
 * Runs one command-line invocation. RunCli wraps the two output channels in a Printer and hands
 * over to Run, which loads the site table once and routes on the arguments. A leading "sites" goes
 * either to the qBittorrent plugin export or to the sites listing. Any other run reports broken
 * site files, parses the options and then prints help or version, or checks the argument and
 * starts a detail or search run over a RunSiteTable of the sites plus host overrides. Every
 * failure comes back as a Result that RunCli turns into an exit code.
 */
#include "cli/cli_app.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/detail_command.h"
#include "cli/options.h"
#include "cli/printer.h"
#include "cli/qbittorrent_plugins.h"
#include "cli/search_command.h"
#include "cli/site_hosts.h"
#include "cli/sites_command.h"
#include "search/site_files.h"
#include "text/keyword_check.h"

namespace trawler {
namespace {

// The hosts of a site as people read them, in order: "a.test, https://b.test".
std::string HostsText(const SiteDefinition& site) {
  std::string text;
  // The separator goes only between entries, so one host yields no comma and an empty host list
  // yields an empty string.
  for (const std::string& origin : site.hosts) {
    text += (text.empty() ? "" : ", ") + ShownHost(origin);
  }
  return text;
}

std::string VersionText(const RunSiteTable& table) {
  std::string text = "trawler-cli " TRAWLER_VERSION "\n";
  for (const SiteDefinition& site : table.Sites()) {
    text += "site " + std::to_string(site.siteId) + ": " + HostsText(site);
    // A run-time override is checked first, so an overridden site is never labelled a placeholder,
    // whatever its first host is.
    if (table.Overridden(site.siteId)) {
      text += " (given at run time)";
    } else if (IsPlaceholderHost(site.hosts.front())) {
      text += " (built in; a placeholder, not a real site)";
    } else {
      text += " (built in)";
    }
    text += '\n';
  }
  return text;
}

// `trawler-cli sites --qbittorrent-plugins DIR` (or =DIR), over the sites in effect.
Result<int> SitesCommand(std::span<const std::string> args, const CliEnvironment& environment,
                         std::span<const SiteDefinition> sites, Printer& printer) {
  std::string folder;
  constexpr std::string_view kOption = "--qbittorrent-plugins";
  // Both spellings work: for "--qbittorrent-plugins=/tmp/p", substr(21 + 1) leaves "/tmp/p"; any
  // other argument count or shape leaves the folder empty and fails below.
  if (args.size() == 2 && args[0] == kOption) {
    folder = args[1];
  } else if (args.size() == 1 && args[0].starts_with(std::string(kOption) + "=")) {
    folder = args[0].substr(kOption.size() + 1);
  }
  if (folder.empty()) return Fail("sites takes --qbittorrent-plugins DIR");
  std::vector<HostOverride> hosts;
  // Host overrides from TRAWLER_HOSTS are checked against the loaded sites, and a parse error is
  // reported under the variable's name.
  if (environment.hosts) {
    Result<std::vector<HostOverride>> parsed = ParseHostList(*environment.hosts, sites);
    if (!parsed) return Fail("TRAWLER_HOSTS: " + parsed.error().message);
    hosts = std::move(*parsed);
  }
  return RunQbittorrentPluginsCommand(folder, RunSiteTable(sites, hosts), printer);
}

// The run: its exit code, or the error that ended it.
Result<int> Run(std::span<const std::string> args, const CliEnvironment& environment,
                Printer& printer) {
  // The site table of this run: the built-in rows and the site files, loaded once.
  const SiteTable loaded = LoadProgramSites();
  if (!args.empty() && args.front() == "sites") {
    const std::span<const std::string> rest = args.subspan(1);
    // A plugin flag anywhere after "sites" routes to SitesCommand, which then rejects misplaced or
    // extra arguments.
    const bool plugins = std::any_of(rest.begin(), rest.end(), [](const std::string& arg) {
      return arg.starts_with("--qbittorrent-plugins");
    });
    if (plugins) return SitesCommand(rest, environment, loaded.sites, printer);
    return RunSitesCommand(rest, loaded, printer.OutChannel(), printer.ErrChannel());
  }
  // Problems in site files are only printed on this path; the sites command gets the whole loaded
  // table instead.
  for (const SiteFile& file : loaded.invalidFiles) {
    for (const SiteProblem& problem : file.problems) printer.Err(problem.Text());
  }
  const std::span<const SiteDefinition> sites = loaded.sites;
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
      // Help and version end here with kExitHits, so they skip the argument check and never
      // search.
      return kExitHits;
    }
    case CliOptions::Mode::kDetail:
    case CliOptions::Mode::kSearch:
      break;
  }
  const bool detail = options.mode == CliOptions::Mode::kDetail;
  if (std::string why = GbkTextProblem(options.argument, detail ? "the link" : "the keyword");
      !why.empty()) {
    return Fail(std::move(why));
  }
  // The proxy hint is only a warning on stderr; the run goes on.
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
  const Result<int> code = Run(args, environment, printer);
  if (!code) return ReportError(code.error(), printer);
  return *code;
}

}  // namespace trawler
