#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <set>

#include "cli/name_filter.h"

namespace trawler {
namespace {

// Values of the long options without a short form.
enum : int {
  kOptPages = 256,
  kOptCsv,
  kOptRaw,
  kOptSort,
  kOptMerge,
  kOptOpen,
  kOptHost,
  kOptUnique,
  kOptCopy,
  kOptColor,
  kOptLimit,
  kOptMatch,
  kOptHeader,
};

constexpr auto kLongOptions = std::to_array<option>({
    {"site", required_argument, nullptr, 's'},
    {"page", required_argument, nullptr, 'p'},
    {"pages", required_argument, nullptr, kOptPages},
    {"json", no_argument, nullptr, 'j'},
    {"csv", no_argument, nullptr, kOptCsv},
    {"raw", no_argument, nullptr, kOptRaw},
    {"magnet", no_argument, nullptr, 'm'},
    {"resolve", no_argument, nullptr, 'm'},
    {"sort", required_argument, nullptr, kOptSort},
    {"merge", no_argument, nullptr, kOptMerge},
    {"unique", no_argument, nullptr, kOptUnique},
    {"open", optional_argument, nullptr, kOptOpen},
    {"copy", optional_argument, nullptr, kOptCopy},
    {"color", required_argument, nullptr, kOptColor},
    {"limit", required_argument, nullptr, kOptLimit},
    {"match", required_argument, nullptr, kOptMatch},
    {"header", no_argument, nullptr, kOptHeader},
    {"host", required_argument, nullptr, kOptHost},
    {"timeout", required_argument, nullptr, 't'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
});
// The long options without the all-zero row that ends getopt_long's table.
constexpr std::span<const option> kNamedOptions =
    std::span(kLongOptions).first<kLongOptions.size() - 1>();
// A leading ':' makes getopt_long report a missing value as ':' and print nothing itself.
constexpr const char* kShortOptions = ":s:p:jmt:hV";

std::optional<std::int32_t> ParseNumber(std::string_view text, std::int32_t low,
                                        std::int32_t high) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// True for a word of decimal digits only.
bool IsNumber(std::string_view word) {
  return !word.empty() &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1, 2 or 3" (or "1, 2, 3 or all").
std::string SiteChoices(std::span<const SiteDefinition> sites, bool orAll) {
  std::string text;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (i > 0) text += i + 1 == sites.size() && !orAll ? " or " : ", ";
    text += std::to_string(sites[i].siteId);
  }
  return orAll ? text + " or all" : text;
}

// The long options whose names start with `name`; just the one when `name` is a whole name.
std::vector<const option*> LongOptionsNamed(std::string_view name) {
  std::vector<const option*> found;
  for (const option& o : kNamedOptions) {
    if (name == o.name) return {&o};
    if (std::string_view(o.name).starts_with(name)) found.push_back(&o);
  }
  return found;
}

// What getopt_long found wrong in `arg` (the argument it stopped at), in words.
std::string OptionError(int result, int badOption, std::string_view arg) {
  const bool longForm = arg.starts_with("--");
  const std::string_view name = longForm ? arg.substr(2, arg.find('=') - 2) : "";
  if (result == ':') {
    for (const option& o : kNamedOptions) {
      if (o.val == badOption && (!longForm || std::string_view(o.name).starts_with(name))) {
        return "option '--" + std::string(o.name) + "' needs a value";
      }
    }
  }
  if (!longForm) return "unknown option '-" + std::string(1, static_cast<char>(badOption)) + "'";
  const std::vector<const option*> found = LongOptionsNamed(name);
  if (found.empty()) return "unknown option '--" + std::string(name) + "'";
  std::set<int> values;
  for (const option* o : found) values.insert(o->val);
  if (values.size() > 1) {
    std::string names;
    for (const option* o : found) names += std::string(names.empty() ? "" : ", ") + "--" + o->name;
    return "option '--" + std::string(name) + "' is ambiguous: " + names;
  }
  return "option '--" + std::string(found.front()->name) + "' takes no value";
}

// Reads the value of --site into `options`.
Result<> TakeSite(std::string_view value, std::span<const SiteDefinition> sites,
                  CliOptions& options) {
  const auto n = ParseNumber(value, INT32_MIN, INT32_MAX);
  if (value == "all") {
    options.allSites = true;
    options.sites.clear();
    for (const SiteDefinition& site : sites) options.sites.push_back(site.siteId);
  } else if (n && FindSite(*n, sites) != nullptr) {
    options.allSites = false;
    options.sites = {*n};
  } else {
    return Fail("--site takes " + SiteChoices(sites, /*orAll=*/true) + ", not '" +
                std::string(value) + "'");
  }
  return {};
}

// Reads --open (`open`) or --copy, with its number when `hasValue`, into `options`.
Result<> TakeHitNumber(bool open, std::string_view value, bool hasValue, CliOptions& options) {
  if (open ? (options.copy || options.copyPicked) : (options.open || options.openPicked)) {
    return Fail("--open and --copy exclude each other");
  }
  std::optional<int>& number = open ? options.open : options.copy;
  bool& picked = open ? options.openPicked : options.copyPicked;
  picked = !hasValue;
  number.reset();
  if (!hasValue) return {};
  const auto n = ParseNumber(value, 1, INT32_MAX);
  if (!n) {
    return Fail(std::string(open ? "--open" : "--copy") +
                " takes the number of a hit (1 or more), not " + Quoted(value));
  }
  number = *n;
  return {};
}

// The value of --open or --copy (`result`) given without "=": the next argument when it is
// a number (then taken, optind moved past it); null otherwise.
const char* NextNumberArgument(int result, std::vector<char*>& argv, int argc) {
  if ((result != kOptOpen && result != kOptCopy) || optind >= argc || !IsNumber(argv[optind])) {
    return nullptr;
  }
  return argv[optind++];
}

// Reads the value of one option into `options`.
Result<> TakeOption(int option, std::string_view value, bool hasValue,
                    std::span<const SiteDefinition> sites, CliOptions& options, bool& siteGiven,
                    bool& formatGiven) {
  const std::string quoted = Quoted(value);
  switch (option) {
    case 's':
      siteGiven = true;
      return TakeSite(value, sites, options);
    case 'p': {
      const auto n = ParseNumber(value, 1, INT32_MAX);
      if (!n) return Fail("--page takes a whole number from 1 to 2147483647, not " + quoted);
      options.page = *n;
      return {};
    }
    case kOptPages: {
      const auto n = ParseNumber(value, 1, kMostPages);
      if (!n) {
        return Fail("--pages takes a whole number from 1 to " + std::to_string(kMostPages) +
                    ", not " + quoted);
      }
      options.pages = *n;
      return {};
    }
    case 'j':
    case kOptCsv: {
      const OutputFormat format = option == 'j' ? OutputFormat::kJson : OutputFormat::kCsv;
      if (formatGiven && options.format != format)
        return Fail("--json and --csv exclude each other");
      formatGiven = true;
      options.format = format;
      return {};
    }
    case kOptRaw:
      options.raw = true;
      return {};
    case 'm':
      options.magnet = true;
      return {};
    case kOptSort:
      if (value == "size") {
        options.sort = SortKey::kSize;
      } else if (value == "date") {
        options.sort = SortKey::kDate;
      } else if (value == "name") {
        options.sort = SortKey::kName;
      } else {
        return Fail("--sort takes size, date or name, not " + quoted);
      }
      return {};
    case kOptMerge:
      options.merge = true;
      return {};
    case kOptUnique:
      // An info-hash comes from a hit's address, which most sites give on a detail page.
      options.unique = true;
      options.magnet = true;
      return {};
    case kOptOpen:
    case kOptCopy:
      return TakeHitNumber(option == kOptOpen, value, hasValue, options);
    case kOptColor: {
      const std::optional<ColorChoice> choice = ParseColorChoice(value);
      if (!choice) return Fail("--color takes auto, always or never, not " + quoted);
      options.color = *choice;
      return {};
    }
    case kOptLimit: {
      const auto n = ParseNumber(value, 1, INT32_MAX);
      if (!n) return Fail("--limit takes a whole number from 1 to 2147483647, not " + quoted);
      options.limit = *n;
      return {};
    }
    case kOptMatch: {
      std::string error;
      if (!NameFilter::Make(value, error)) return Fail("--match: " + error);
      options.match = value;
      return {};
    }
    case kOptHeader:
      options.header = true;
      return {};
    case kOptHost: {
      const Result<HostOverride> host = ParseHostOverride(value, sites);
      if (!host) return Fail("--host: " + host.error().message);
      options.hosts.push_back(*host);
      return {};
    }
    case 't': {
      const auto n = ParseNumber(value, 1, 3600);
      if (!n)
        return Fail("--timeout takes a whole number of seconds from 1 to 3600, not " + quoted);
      options.timeoutSeconds = *n;
      return {};
    }
    case 'h':
      options.mode = CliOptions::Mode::kHelp;
      return {};
    case 'V':
      options.mode = CliOptions::Mode::kVersion;
      return {};
    default:
      return Fail("unknown option");
  }
}

// Whether the options of a search or `detail` fit together; the error says what does not.
Result<> CheckCombination(const CliOptions& options, bool formatGiven,
                          std::span<const SiteDefinition> sites) {
  if (options.mode == CliOptions::Mode::kDetail) {
    if (options.allSites) return Fail("detail takes one --site: " + SiteChoices(sites, false));
    if (formatGiven || options.page != 1 || options.pages != 1 || options.magnet ||
        options.sort != SortKey::kNone || options.merge || options.unique || options.open ||
        options.copy || options.openPicked || options.copyPicked || options.header ||
        options.limit || !options.match.empty()) {
      return Fail("detail takes only --site, --host, --timeout and --raw");
    }
    return {};
  }
  if (options.page > INT32_MAX - (options.pages - 1)) {
    return Fail("--page and --pages go beyond page 2147483647");
  }
  if ((options.open || options.copy) && (options.sites.size() != 1 || options.pages != 1)) {
    return Fail(std::string(options.open ? "--open" : "--copy") + " needs one site and one page");
  }
  if (options.header && formatGiven) {
    return Fail("--header goes with TSV lines, not --json or --csv");
  }
  if ((options.openPicked || options.copyPicked) && (formatGiven || options.header)) {
    return Fail(std::string(options.openPicked ? "--open" : "--copy") +
                " without a number picks hits on a terminal, not with --json, --csv or --header");
  }
  return {};
}

// True when `text` (UTF-8) holds nothing but white space: ASCII spaces and controls, the
// no-break space U+00A0 and the ideographic space U+3000 (typed by CJK input methods).
bool Blank(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) <= ' ') {
      ++pos;
    } else if (text.substr(pos, 2) == "\u00A0") {
      pos += 2;
    } else if (text.substr(pos, 3) == "\u3000") {
      pos += 3;
    } else {
      return false;
    }
  }
  return true;
}

// Reads the words that getopt_long left over (from argv[firstWord] on) into `options`: the
// keyword, or "detail" and its link. `original` is argv before getopt_long moved the words
// to the end, `values` the arguments it took as option values.
Result<> TakeWords(const std::vector<char*>& argv, const std::vector<char*>& original,
                   const std::vector<const char*>& values, int firstWord, CliOptions& options) {
  // "detail" is the mode only when it stood before any "--" (its place before getopt_long
  // moved it is in `original`).
  const auto isTerminator = [&values](const char* arg) {
    return std::strcmp(arg, "--") == 0 &&
           std::find(values.begin(), values.end(), arg) == values.end();
  };
  const auto terminator = std::find_if(original.begin() + 1, original.end() - 1, isTerminator);
  std::vector<std::string> words(argv.begin() + firstWord, argv.end() - 1);
  const bool detailWord = !words.empty() && words.front() == "detail" &&
                          std::find(original.begin(), terminator, argv[firstWord]) != terminator;
  if (detailWord) {
    options.mode = CliOptions::Mode::kDetail;
    words.erase(words.begin());
    if (words.size() != 1) {
      return Fail(words.empty() ? "detail needs a LINK"
                                : "detail takes one LINK, not " + std::to_string(words.size()));
    }
    options.argument = words.front();
    return {};
  }
  if (words.empty()) return Fail("no KEYWORD given");
  // Several words are one keyword, as a user who types them means it.
  std::string keyword;
  for (const std::string& word : words) {
    if (!keyword.empty()) keyword += ' ';
    keyword += word;
  }
  if (Blank(keyword)) return Fail("the keyword is empty: give something to search for");
  options.argument = std::move(keyword);
  return {};
}

}  // namespace

Result<CliOptions> ParseCliOptions(std::span<const std::string> args,
                                   std::optional<std::string_view> hostsVariable,
                                   std::span<const SiteDefinition> sites) {
  CliOptions options;
  options.sites = {sites.front().siteId};
  // A malformed TRAWLER_HOSTS does not keep --help from helping: its error waits until
  // the options are read.
  const Result<std::vector<HostOverride>> variableHosts =
      hostsVariable ? ParseHostList(*hostsVariable, sites) : std::vector<HostOverride>{};
  if (variableHosts) options.hosts = *variableHosts;

  // getopt_long permutes the array it is given: a copy of the arguments, with a name first.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.emplace_back("trawler-cli");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  const std::vector<char*> original = argv;
  bool siteGiven = false;
  bool formatGiven = false;
  std::vector<const char*> values;  // the arguments that getopt_long took as option values
  optind = 0;                       // 0: a full restart of getopt's scan
  opterr = 0;
  for (;;) {
    // getopt_long keeps its scan in globals: ParseCliOptions runs on one thread at a time
    // (its header says so; main parses before any search starts).
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    const int result = getopt_long(argc, argv.data(), kShortOptions, kLongOptions.data(), nullptr);
    if (result == -1) break;
    if (result == '?' || result == ':') return Fail(OptionError(result, optopt, argv[optind - 1]));
    // "--open 2": an optional value that getopt_long only takes after "=", taken here when
    // the next argument is a number.
    const char* value = optarg != nullptr ? optarg : NextNumberArgument(result, argv, argc);
    if (value != nullptr) values.push_back(value);
    const Result<> taken = TakeOption(result, value != nullptr ? value : "", value != nullptr,
                                      sites, options, siteGiven, formatGiven);
    if (!taken) return taken.error();
  }
  options.formatGiven = formatGiven;
  if (options.mode == CliOptions::Mode::kHelp) return options;
  if (!variableHosts) return Fail("TRAWLER_HOSTS: " + variableHosts.error().message);
  if (options.mode != CliOptions::Mode::kSearch) return options;
  if (Result<> words = TakeWords(argv, original, values, optind, options); !words) {
    return words.error();
  }
  if (Result<> fits = CheckCombination(options, formatGiven, sites); !fits) {
    return fits.error();
  }
  // `detail` without --site finds the site by the link's host when it runs.
  if (options.mode == CliOptions::Mode::kDetail && !siteGiven) options.sites.clear();
  return options;
}

TransportSettings TransportSettingsFor(const CliOptions& options) {
  TransportSettings settings;
  if (options.timeoutSeconds) {
    const long seconds = *options.timeoutSeconds;
    settings.totalTimeoutMs = seconds * 1000;
    settings.connectTimeoutMs = std::min(settings.connectTimeoutMs, seconds * 1000);
    settings.idleTimeSeconds = std::min(settings.idleTimeSeconds, seconds);
  }
  return settings;
}

std::string UsageText(std::span<const SiteDefinition> sites) {
  const std::string first = std::to_string(sites.front().siteId);
  std::string text =
      "usage: trawler-cli [OPTION]... KEYWORD...\n"
      "       trawler-cli detail [--site N] [--host N=NAME] [--timeout S] [--raw] LINK\n"
      "       trawler-cli sites ...   the sites in effect and their files (trawler-sites(5))\n"
      "       trawler-cli sites --qbittorrent-plugins DIR\n"
      "       trawler-cli --help | --version\n"
      "\n"
      "Searches torrent index sites for KEYWORD (several words are one keyword) and prints\n"
      "the hits. On a terminal it shows them as a numbered table and asks which to fetch.\n"
      "  -s, --site N|all   site ";
  text += SiteChoices(sites, false);
  text += " (default ";
  text += first;
  text +=
      "), or all at the same time\n"
      "  -p, --page P       the page to search (default 1)\n"
      "      --pages N      search N pages from page P on, at the same time (1 to ";
  text += std::to_string(kMostPages);
  text +=
      ")\n"
      "  -j, --json         print JSON Lines (the fields: see trawler-cli(1))\n"
      "      --csv          print CSV with a header line\n"
      "      --header       print a line naming the TSV columns first\n"
      "      --raw          print the fields as the page wrote them (&amp; stays &amp;)\n"
      "  -m, --magnet       also fetch each hit's download address (or: --resolve)\n"
      "      --sort KEY     sort the hits of each page by size, date or name\n"
      "      --merge        print all hits once, at the end (sorted across pages)\n"
      "      --unique       print each info-hash once across sites and pages (and\n"
      "                     fetch the addresses, as --magnet)\n"
      "      --limit N      print at most N hits\n"
      "      --match REGEX  keep only hits whose name matches REGEX (case ignored)\n"
      "      --open [N]     hand the address of hit N (or of the hits picked) to the\n"
      "                     desktop (xdg-open)\n"
      "      --copy [N]     copy the address of hit N (or of the hits picked) to the\n"
      "                     clipboard (wl-copy or xclip)\n"
      "      --color WHEN   colour the hits: auto (on a terminal, unless NO_COLOR is set),\n"
      "                     always or never\n"
      "      --host N=NAME  search site N at host NAME (repeatable; or TRAWLER_HOSTS)\n"
      "  -t, --timeout S    give up on a request after S seconds (1 to 3600)\n"
      "  -h, --help         print this text\n"
      "  -V, --version      print the version and the site hosts\n"
      "  detail             print the download address behind LINK (a hit's link); without\n"
      "                     --site, the site whose host the LINK (a URL) names\n"
      "\n"
      "Off a terminal, or with --json, --csv, --header or --magnet, nothing is asked: each\n"
      "hit is one line of site, page, number, name, size, date, link (an absolute URL) and\n"
      "address (with --magnet; else empty), separated by tabs.\n"
      "Requests honour http_proxy (lower case) and no_proxy. Diagnostics go to stderr.\n"
      "Exit codes: 0 hits, 1 no hits, 2 usage error, 3 a site failed, 4 output failed.\n";
  return text;
}

}  // namespace trawler
