/*
 * Carries out the sites subcommand in one of three forms, chosen by the parsed options: --show
 * prints one site's definition, --check validates a site file and with --page runs its pattern
 * over a saved page, and with neither flag the whole table is listed. ParseSitesOptions turns the
 * arguments into SitesOptions and rejects bad combinations before RunSitesCommand dispatches. Each
 * form builds its whole result text in memory and writes it to `out` once, so a failed write maps
 * to kExitOutputFailed. Diagnostics and summaries go to `err`.
 */
#include "cli/sites_command.h"

#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "cli/exit_codes.h"
#include "cli/output.h"
#include "search/hits.h"
#include "search/site_search.h"
#include "search/table_port.h"
#include "text/code_page.h"

namespace trawler {
namespace {

// The largest saved page ReadPage accepts: 64 * 1024 * 1024 = 67108864 bytes, the "64 MiB" its
// message names.
constexpr std::uintmax_t kMaxPageBytes = std::uintmax_t{64} * 1024 * 1024;

// The parsed command line; an empty optional means the flag was not given. After parsing, show and
// check are never both set, and page is set only together with check.
struct SitesOptions {
  bool json = false;
  std::optional<int> show;
  std::optional<std::string> check;
  std::optional<std::string> page;
};

// `text` as a JSON string.
std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(text, out);
  return out;
}

// Parses the arguments after "sites"; nullopt with the reason in `error`.
// Why long: one flat loop over the command's options.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::optional<SitesOptions> ParseSitesOptions(std::span<const std::string> args,
                                              std::string& error) {
  SitesOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes a flag's value from the same argument after "name=", or else from the next argument,
    // advancing i so the loop skips it. The next argument is taken even when it starts with "--",
    // so "--check --json" checks a file named "--json". A flag given last with no value sets
    // `error` and yields nullopt.
    const auto value = [&](std::string_view name) -> std::optional<std::string> {
      const std::string prefix = std::string(name) + "=";
      if (arg.starts_with(prefix)) return arg.substr(prefix.size());
      if (i + 1 < args.size()) return args[++i];
      error = "sites: " + std::string(name) + " needs a value";
      return std::nullopt;
    };
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--show" || arg.starts_with("--show=")) {
      const auto text = value("--show");
      if (!text) return std::nullopt;
      int id = 0;
      const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), id);
      // from_chars stops at the first non-digit, so `end` must reach the text's end to refuse
      // "12x". The empty test catches "--show=", and `ec` catches values out of int's range.
      if (text->empty() || ec != std::errc() || end != text->data() + text->size()) {
        error = "sites: --show takes a site number, not '" + *text + "'";
        return std::nullopt;
      }
      options.show = id;
    } else if (arg == "--check" || arg.starts_with("--check=")) {
      options.check = value("--check");
      if (!options.check) return std::nullopt;
    } else if (arg == "--page" || arg.starts_with("--page=")) {
      options.page = value("--page");
      if (!options.page) return std::nullopt;
    } else {
      error = "sites: unknown argument '" + arg + "'";
      return std::nullopt;
    }
  }
  // The combinations are checked after the loop, so the order of the flags does not matter.
  if (options.show && options.check) {
    error = "sites: --show and --check do not go together";
    return std::nullopt;
  }
  if (options.page && !options.check) {
    error = "sites: --page goes with --check FILE";
    return std::nullopt;
  }
  return options;
}

// Each host as ShownHost renders it, with `separator` only between entries; one host gives no
// separator, and no hosts gives an empty string.
std::string HostsJoined(const SiteDefinition& site, std::string_view separator) {
  std::string text;
  for (const std::string& origin : site.hosts) {
    if (!text.empty()) text += separator;
    text += ShownHost(origin);
  }
  return text;
}

// table.files is indexed in step with table.sites, and an empty entry means the site is built in.
// The JSON form is one object, with names converted from GBK to UTF-8 and escaped by JsonString.
// The TSV form passes free text through PlainField. Both forms list each invalid file after the
// sites, by the text of its first problem.
std::string ListText(const SiteTable& table, bool json) {
  std::string out;
  if (json) {
    out = "{\"sites\": [";
    for (std::size_t i = 0; i < table.sites.size(); ++i) {
      const SiteDefinition& site = table.sites[i];
      std::string hosts;
      for (const std::string& origin : site.hosts) {
        hosts += (hosts.empty() ? "" : ", ") + JsonString(ShownHost(origin));
      }
      out += std::string(i == 0 ? "" : ", ") + "{\"id\": " + std::to_string(site.siteId) +
             ", \"name\": " + JsonString(GbkToUtf8(site.comboCaption)) + ", \"hosts\": [" + hosts +
             "], \"origin\": " + JsonString(table.files[i].empty() ? "built in" : table.files[i]) +
             "}";
    }
    out += "], \"invalid\": [";
    for (std::size_t i = 0; i < table.invalidFiles.size(); ++i) {
      const SiteFile& file = table.invalidFiles[i];
      out += std::string(i == 0 ? "" : ", ") + "{\"file\": " + JsonString(file.file) +
             ", \"problem\": " + JsonString(file.problems.front().Text()) + "}";
    }
    return out + "]}\n";
  }
  for (std::size_t i = 0; i < table.sites.size(); ++i) {
    const SiteDefinition& site = table.sites[i];
    out += std::to_string(site.siteId) + "\t" + PlainField(GbkToUtf8(site.comboCaption)) + "\t" +
           HostsJoined(site, ", ") + "\t" +
           PlainField(table.files[i].empty() ? "built in" : table.files[i]) + "\n";
  }
  for (const SiteFile& file : table.invalidFiles) {
    out += "invalid\t" + PlainField(file.problems.front().Text()) + "\n";
  }
  return out;
}

// The saved page, as UTF-8 bytes; nullopt with the reason in `error`.
std::optional<std::string> ReadPage(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::ostringstream text;
  // The whole file is read into memory and then measured with tellp; a page of exactly
  // kMaxPageBytes still passes.
  text << in.rdbuf();
  if (static_cast<std::uintmax_t>(text.tellp()) > kMaxPageBytes) {
    error = path + " is larger than 64 MiB";
    return std::nullopt;
  }
  return text.str();
}

}  // namespace

// Why long: one flat dispatch over the forms of the command.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int RunSitesCommand(std::span<const std::string> args, const SiteTable& table, OutputChannel& out,
                    OutputChannel& err) {
  // True when out.Write returns 0; every form maps false to kExitOutputFailed.
  const auto write = [&out](std::string_view text) { return out.Write(text) == 0; };
  const auto complain = [&err](const std::string& line) { err.Write(line + "\n"); };
  std::string error;
  const std::optional<SitesOptions> options = ParseSitesOptions(args, error);
  if (!options) {
    complain("trawler-cli: " + error);
    complain("Try 'trawler-cli --help' for more information.");
    return kExitUsage;
  }
  // An unknown id is answered with the ids that do exist, in table order, e.g. "there is no site 9
  // (the sites are 1, 2, 5)".
  if (options->show) {
    const SiteDefinition* site = FindSite(*options->show, table.sites);
    if (site == nullptr) {
      std::string ids;
      for (const SiteDefinition& row : table.sites) {
        ids += (ids.empty() ? "" : ", ") + std::to_string(row.siteId);
      }
      complain("trawler-cli: sites: there is no site " + std::to_string(*options->show) +
               " (the sites are " + ids + ")");
      return kExitUsage;
    }
    return write(ShowSite(*site)) ? kExitHits : kExitOutputFailed;
  }
  if (options->check) {
    // Every problem is reported before the outcome is decided; only a file without problems goes
    // on. A disabled file carries an id but no site, so it is reported as the site it removes.
    const SiteFile file = ReadSiteFile(*options->check);
    for (const SiteProblem& problem : file.problems) complain(problem.Text());
    if (!file.problems.empty()) return kExitUsage;
    if (file.disabled) {
      complain(*options->check + ": valid: removes site " + std::to_string(*file.id));
      return kExitHits;
    }
    // file.site is only reached once the file has no problems and is not disabled.
    const SiteDefinition& site = *file.site;
    if (!options->page) {
      complain(*options->check + ": valid: site " + std::to_string(site.siteId) + " (" +
               GbkToUtf8(site.comboCaption) + ")");
      return kExitHits;
    }
    const std::optional<std::string> page = ReadPage(*options->page, error);
    if (!page) {
      complain("trawler-cli: sites: " + error);
      return kExitUsage;
    }
    // The one site is wrapped in a one-row table, so TableControlsPort and ShowPageRows run over
    // it as they would in a search. ShowPageRows receives the page converted from UTF-8 to GBK.
    const std::array<SiteDefinition, 1> rows = {site};
    TableControlsPort port(rows);
    ShowPageRows(site, port, Utf8ToGbk(*page));
    const auto writer = MakeHitWriter(options->json ? OutputFormat::kJson : OutputFormat::kTsv, {});
    std::string text;
    // Each row the port collected becomes one hit line, TSV or JSON Lines as --json chooses. The
    // count goes to stderr, so stdout holds only hits.
    for (const TableControlsPort::Row& row : port.Rows()) {
      writer->Append(MakeHit(row, site, 1, /*raw=*/false), text);
    }
    if (!write(text)) return kExitOutputFailed;
    complain(*options->page + ": " + std::to_string(port.Rows().size()) + " hits of site " +
             std::to_string(site.siteId) + "'s pattern");
    // Zero rows gives kExitNoHits, so a script can tell that the pattern found nothing on the
    // page.
    return port.Rows().empty() ? kExitNoHits : kExitHits;
  }
  if (!write(ListText(table, options->json))) return kExitOutputFailed;
  // The listing is printed even when some files are invalid, but their presence makes the exit
  // code kExitUsage.
  return table.invalidFiles.empty() ? kExitHits : kExitUsage;
}

}  // namespace trawler
