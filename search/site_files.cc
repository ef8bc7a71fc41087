/*
 * Reads site definitions from TOML files, checks them key by key, writes a definition back out as
 * TOML, and merges the built-in sites with the files found in a list of folders. ReadSiteFile
 * limits the file's size and reads its bytes. ParseSiteFile parses them with toml++ and hands the
 * table to ReadSite, which checks each key through a FileReader. Every problem carries a line and
 * a column, and the site is kept only when no problem arose. SiteFolders orders the folders from
 * the XDG variables and TRAWLER_SITES_DIR, and LoadSiteTable reads them in that order, so a later
 * folder overrides an earlier one. ShowSite writes the keys in the order ReadSite reads them.
 */
#include "search/site_files.h"

// toml++ is used header-only and without exceptions in this one file: parse errors come back
// as values, and the parser is built with the program's own flags (sanitizers, fuzzing).
//
// toml++ 3.3's test for white space beyond ASCII reaches __builtin_unreachable() for most
// characters it is asked about (U+00A7 or U+3001 where the parser looks for white space:
// after a value, after a line-ending backslash), which is undefined behaviour on a user's
// file. Its one caller is pointed at the sound test below instead: the macro renames the
// library's own definition (its parameter is `char32_t c`) and its call (its argument is
// `c`) to two different names. Another toml++ whose text differs fails to compile here
// rather than parse with the faulty test.
namespace {
// The characters toml++ takes for horizontal white space beyond ASCII (Unicode's Zs, plus
// U+180E, U+200B, U+2060 and U+FEFF), and no others.
constexpr bool SoundNonAsciiHorizontalWhitespace(char32_t c) noexcept {
  return c == U'\u00A0' || c == U'\u1680' || c == U'\u180E' || (c >= U'\u2000' && c <= U'\u200B') ||
         c == U'\u202F' || c == U'\u205F' || c == U'\u2060' || c == U'\u3000' || c == U'\uFEFF';
}
}  // namespace
// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses): see above
#define is_non_ascii_horizontal_whitespace(argument) TRAWLER_TOML_WHITESPACE_##argument)
// Trace: the library's call is_non_ascii_horizontal_whitespace(c) becomes
// TRAWLER_TOML_WHITESPACE_c), which becomes SoundNonAsciiHorizontalWhitespace(c). Its definition's
// head is_non_ascii_horizontal_whitespace(char32_t c) becomes TRAWLER_TOML_WHITESPACE_char32_t c),
// which becomes UnusedNonAsciiHorizontalWhitespace(char32_t c).
#define TRAWLER_TOML_WHITESPACE_c SoundNonAsciiHorizontalWhitespace(c
#define TRAWLER_TOML_WHITESPACE_char32_t UnusedNonAsciiHorizontalWhitespace(char32_t
// These must be set before the include. With exceptions off, toml::parse returns a parse_result
// that holds either the table or the error.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>
#undef is_non_ascii_horizontal_whitespace
#undef TRAWLER_TOML_WHITESPACE_c
#undef TRAWLER_TOML_WHITESPACE_char32_t
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>

#include "text/code_page.h"
#include "text/regex_engine.h"

namespace trawler {
namespace {

constexpr int kFormat = 1;
constexpr int kLowestId = 1;
constexpr int kHighestId = 99;
// The limit is 1048576 bytes. ReadSiteFile rejects a larger file before it reads anything.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1024} * 1024;

// Every top-level key ReadSite knows. Any other key is a problem, even in a file that disables its
// site.
constexpr auto kKeys = std::to_array<std::string_view>(
    {"format", "id", "name", "hosts", "request", "method", "body", "search", "key_page",
     "key_between", "pattern", "columns", "detail", "detail_between", "no_hits", "enabled"});
// The position in this array is the index into SiteDefinition::columnGroups: name 0, size 1, date
// 2, link 3. ShowSite writes the groups by the same indices.
constexpr auto kColumns = std::to_array<std::string_view>({"name", "size", "date", "link"});

std::string_view RequestName(RequestShape shape) {
  return shape == RequestShape::kOnePage ? "one-page" : "key-then-results";
}

std::string_view DetailName(DetailRule rule) {
  switch (rule) {
    case DetailRule::kLinkIsUrl:
      return "link-is-url";
    case DetailRule::kLinkAfterHost:
      return "link-after-host";
    case DetailRule::kLinkIsAddress:
      return "link-is-address";
  }
  // Reached only by a value outside the enum's three cases.
  return "link-is-url";
}

// Collects the problems of one file and reads its keys.
class FileReader {
 public:
  FileReader(const toml::table& table, SiteFile& result) : table_(table), result_(result) {}

  void Problem(const toml::source_region& where, std::string message) {
    result_.problems.push_back(
        {result_.file, static_cast<int>(std::max<toml::source_index>(where.begin.line, 1)),
         static_cast<int>(std::max<toml::source_index>(where.begin.column, 1)),
         std::move(message)});
  }
  void Problem(std::string message) { Problem(toml::source_region{}, std::move(message)); }

  [[nodiscard]] const toml::node* Node(std::string_view key) const { return table_.get(key); }

  // A required key missing is a problem; nullptr then.
  const toml::node* Required(std::string_view key) {
    // A missing key gives a problem here. The nullptr then passes to String or Integer, which
    // return nullopt for it without adding a second problem.
    const toml::node* node = Node(key);
    if (node == nullptr) Problem("missing key '" + std::string(key) + "'");
    return node;
  }

  std::optional<std::string> String(std::string_view key, const toml::node* node) {
    if (node == nullptr) return std::nullopt;
    const auto* value = node->as_string();
    if (value == nullptr) {
      Problem(node->source(), "'" + std::string(key) + "' must be a string");
      return std::nullopt;
    }
    const std::string& text = value->get();
    // A string holding a NUL character is rejected with its own problem, before any GBK check.
    if (text.find('\0') != std::string::npos) {
      Problem(node->source(), "'" + std::string(key) + "' holds a zero character");
      return std::nullopt;
    }
    return text;
  }

  // A string used as GBK (a caption, the pattern, a marker): GBK must hold every character.
  std::optional<Text> GbkString(std::string_view key, const toml::node* node) {
    const std::optional<std::string> text = String(key, node);
    if (!text) return std::nullopt;
    Text gbk = Utf8ToGbk(*text);
    // A round trip through GBK and back must give the same text. A character GBK lacks does not
    // come back as it was, so the mismatch flags it.
    if (GbkToUtf8(gbk) != *text) {
      Problem(node->source(), "'" + std::string(key) + "' holds a character GBK cannot hold");
      return std::nullopt;
    }
    return gbk;
  }

  std::optional<std::int64_t> Integer(std::string_view key, const toml::node* node) {
    if (node == nullptr) return std::nullopt;
    const auto* value = node->as_integer();
    if (value == nullptr) {
      Problem(node->source(), "'" + std::string(key) + "' must be an integer");
      return std::nullopt;
    }
    return value->get();
  }

  // An array of two strings used as GBK markers.
  std::optional<std::pair<Text, Text>> Markers(std::string_view key, const toml::node* node) {
    if (node == nullptr) return std::nullopt;
    const auto* array = node->as_array();
    // The array must hold exactly two items, and both must be strings. Each item then goes through
    // GbkString under the same key.
    if (array == nullptr || array->size() != 2 || !array->is_homogeneous(toml::node_type::string)) {
      Problem(node->source(), "'" + std::string(key) + "' must be an array of two strings");
      return std::nullopt;
    }
    const std::optional<Text> left = GbkString(key, array->get(0));
    const std::optional<Text> right = GbkString(key, array->get(1));
    // Both markers are checked before either failure returns, so a bad left marker and a bad right
    // marker are each reported.
    if (!left || !right) return std::nullopt;
    return std::pair{*left, *right};
  }

  // One of `names` (the value's index), or a problem naming them.
  std::optional<int> Choice(std::string_view key, const toml::node* node,
                            std::span<const std::string_view> names) {
    const std::optional<std::string> text = String(key, node);
    if (!text) return std::nullopt;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (*text == names[i]) return static_cast<int>(i);
    }
    // Example: {"GET", "POST"} gives "\"GET\" or \"POST\""; three names give "\"a\", \"b\" or
    // \"c\"".
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
      list += (i == 0                  ? ""
               : i + 1 == names.size() ? " or "
                                       : ", ") +
              ("\"" + std::string(names[i]) + "\"");
    }
    Problem(node->source(), "'" + std::string(key) + "' must be " + list);
    return std::nullopt;
  }

  // A key that the rest of the file does not use is a problem.
  void NotUsed(std::string_view key, const std::string& because) {
    if (const toml::node* node = Node(key)) {
      Problem(node->source(), "'" + std::string(key) + "' is not used " + because);
    }
  }

 private:
  const toml::table& table_;
  SiteFile& result_;
};

// The placeholders in a template that are not among `allowed`, as written.
std::vector<std::string> ForeignPlaceholders(std::string_view text,
                                             std::span<const std::string_view> allowed) {
  // Placeholders are found by plain substring search. They are reported in this array's order, not
  // in the order of the text, and a placeholder written twice is reported once.
  constexpr auto kAll = std::to_array<std::string_view>({"{keyword}", "{key}", "{page}"});
  std::vector<std::string> found;
  for (std::string_view name : kAll) {
    if (text.find(name) == std::string_view::npos) continue;
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) found.emplace_back(name);
  }
  return found;
}

void CheckPath(FileReader& reader, std::string_view key, const toml::node* node,
               const std::optional<std::string>& path) {
  // An empty path fails too. A path that is nullopt was already reported by String, so it adds
  // nothing here.
  if (path && !path->starts_with('/')) {
    reader.Problem(node->source(), "'" + std::string(key) + "' must start with \"/\"");
  }
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one check per key, in order
void ReadSite(const toml::table& table, SiteFile& result) {
  FileReader reader(table, result);
  // Unknown keys are checked over the whole table first, before any early return for a disabled
  // site.
  for (const auto& [key, node] : table) {
    if (std::find(std::begin(kKeys), std::end(kKeys), key.str()) == std::end(kKeys)) {
      reader.Problem(key.source(), "unknown key '" + std::string(key.str()) + "'");
    }
  }
  if (const toml::node* node = reader.Required("format")) {
    // A non-integer is reported by Integer; an integer other than 1 is reported here.
    if (const auto format = reader.Integer("format", node); format && *format != kFormat) {
      reader.Problem(node->source(), "'format' must be 1 (the format this trawler reads)");
    }
  }
  if (const toml::node* node = reader.Required("id")) {
    if (const auto id = reader.Integer("id", node)) {
      if (*id < kLowestId || *id > kHighestId) {
        reader.Problem(node->source(), "'id' must be from 1 to 99");
      } else {
        // The id is stored only when it is in range. Its line and column let LoadSiteTable place
        // the problem when two files share an id.
        result.id = static_cast<int>(*id);
        result.idLine = static_cast<int>(node->source().begin.line);
        result.idColumn = static_cast<int>(node->source().begin.column);
      }
    }
  }
  bool enabled = true;
  if (const toml::node* node = reader.Node("enabled")) {
    if (const auto* value = node->as_boolean()) {
      enabled = value->get();
    } else {
      reader.Problem(node->source(), "'enabled' must be true or false");
    }
  }
  SiteDefinition site;
  // The id is 0 when it is missing or bad. Both cases add a problem, so such a site is never kept.
  site.siteId = result.id.value_or(0);
  if (!enabled) {
    // A removal needs only its id; any other key present must still be a known one.
    result.disabled = result.problems.empty();
    return;
  }

  if (const auto name = reader.GbkString("name", reader.Required("name"))) {
    // Node("name") is not null here, because GbkString gives a value only for a node that exists.
    if (name->empty()) reader.Problem(reader.Node("name")->source(), "'name' is empty");
    site.comboCaption = *name;
  }

  if (const toml::node* node = reader.Required("hosts")) {
    const auto* array = node->as_array();
    // An empty array is tested first so it gets its own message. A non-array or a mixed array gets
    // the second message.
    if (array != nullptr && array->empty()) {
      reader.Problem(node->source(), "'hosts' must name at least one host");
    } else if (array == nullptr || !array->is_homogeneous(toml::node_type::string)) {
      reader.Problem(node->source(), "'hosts' must be an array of strings");
    } else {
      for (std::size_t i = 0; i < array->size(); ++i) {
        const toml::node& item = *array->get(i);
        const std::string& host = item.as_string()->get();
        // A scheme other than http or https is named as such, not as a bad host name.
        const bool otherScheme =
            host.find("://") != std::string::npos && HostAndPort(host).size() == host.size();
        const std::string why =
            otherScheme ? "only http:// and https:// hosts can be searched" : HostProblem(host);
        if (!why.empty()) {
          // Items are numbered from 1. Example: a bad second item gives "'hosts' item 2 ('...'): "
          // followed by the reason. Good items are still stored, but any problem keeps the site
          // from being used.
          std::string problem = "'hosts' item " + std::to_string(i + 1);
          problem += " ('" + host + "'): ";
          problem += why;
          reader.Problem(item.source(), problem);
        } else {
          site.hosts.push_back(OriginOf(host));
        }
      }
    }
  }

  constexpr auto kRequests = std::to_array<std::string_view>({"one-page", "key-then-results"});
  const auto request = reader.Choice("request", reader.Required("request"), kRequests);
  // A missing or invalid request falls back to one-page, so the checks that follow still run. Its
  // problem is already recorded, so the site is not kept.
  site.shape = request.value_or(0) == 1 ? RequestShape::kKeyThenResults : RequestShape::kOnePage;

  constexpr auto kMethods = std::to_array<std::string_view>({"GET", "POST"});
  // method is optional; when it is absent, the site uses GET.
  const auto method = reader.Choice("method", reader.Node("method"), kMethods);
  site.method = method.value_or(0) == 1 ? HttpMethod::kPost : HttpMethod::kGet;
  if (site.method == HttpMethod::kPost) {
    const toml::node* node = reader.Node("body");
    // Node("method") is not null here: POST is chosen only when method is present.
    if (node == nullptr)
      reader.Problem(reader.Node("method")->source(),
                     "missing key 'body' (method = \"POST\" sends one)");
    if (const auto body = reader.String("body", node)) {
      constexpr auto kAllowed = std::to_array<std::string_view>({"{keyword}"});
      // Example: body "q={keyword}&p={page}" gives the problem "'body' holds {page}, but a body
      // has only {keyword}".
      for (const std::string& name : ForeignPlaceholders(*body, kAllowed)) {
        reader.Problem(node->source(), "'body' holds " + name + ", but a body has only {keyword}");
      }
      site.body = *body;
    }
  } else {
    reader.NotUsed("body", "with method = \"GET\"");
  }

  const bool keyFirst = site.shape == RequestShape::kKeyThenResults;
  const std::string shapeText = "request = \"" + std::string(RequestName(site.shape)) + "\"";
  if (const toml::node* node = reader.Required("search")) {
    if (const auto search = reader.String("search", node)) {
      CheckPath(reader, "search", node, search);
      // A key-then-results search puts the key taken from the key page where {key} stands; a
      // one-page search uses {keyword}. Both may use {page}. Example: a one-page search "/s/{key}"
      // gives a problem naming {key}.
      const std::string_view key = keyFirst ? "{key}" : "{keyword}";
      const std::array<std::string_view, 2> allowed = {key, "{page}"};
      for (const std::string& name : ForeignPlaceholders(*search, allowed)) {
        std::string problem = "'search' holds " + name;
        problem += ", which a site of " + shapeText;
        problem += " does not have (it has " + std::string(key) + " and {page})";
        reader.Problem(node->source(), problem);
      }
      site.searchPath = *search;
    }
  }
  if (keyFirst) {
    const toml::node* node = reader.Node("key_page");
    if (node == nullptr) reader.Problem("missing key 'key_page' (" + shapeText + " needs it)");
    if (const auto path = reader.String("key_page", node)) {
      CheckPath(reader, "key_page", node, path);
      // The allowed list is empty, so any known placeholder in key_page is a problem.
      for (const std::string& name : ForeignPlaceholders(*path, {})) {
        reader.Problem(node->source(), "'key_page' holds " + name + ", but it has no placeholder");
      }
      site.keyPagePath = *path;
    }
    const toml::node* between = reader.Node("key_between");
    if (between == nullptr)
      reader.Problem("missing key 'key_between' (" + shapeText + " needs it)");
    if (const auto markers = reader.Markers("key_between", between)) {
      std::tie(site.keyLeftMarker, site.keyRightMarker) = *markers;
    }
  } else {
    reader.NotUsed("key_page", "with " + shapeText);
    reader.NotUsed("key_between", "with " + shapeText);
  }

  std::optional<int> groupCount;
  if (const toml::node* node = reader.Required("pattern")) {
    if (const auto pattern = reader.GbkString("pattern", node)) {
      // The GBK pattern is checked as UTF-16. The group count is known only when the pattern
      // compiles, and only then are the column groups checked against it.
      const PatternCheck check = CheckPattern(GbkToUtf16(*pattern), true, true);
      if (check.compiles) {
        groupCount = check.groupCount;
      } else {
        reader.Problem(node->source(), "'pattern' does not compile at offset " +
                                           std::to_string(check.errorOffset) + ": " + check.error);
      }
      // The pattern is stored even when it fails to compile; its problem keeps the site from being
      // used.
      site.pattern = *pattern;
    }
  }

  if (const toml::node* node = reader.Required("columns")) {
    const auto* columns = node->as_table();
    if (columns == nullptr) {
      reader.Problem(node->source(),
                     "'columns' must be a table { name = G, size = G, date = G, link = G }");
    } else {
      for (const auto& [key, value] : *columns) {
        if (std::find(std::begin(kColumns), std::end(kColumns), key.str()) == std::end(kColumns)) {
          reader.Problem(key.source(), "unknown key 'columns." + std::string(key.str()) + "'");
        }
      }
      for (std::size_t i = 0; i < std::size(kColumns); ++i) {
        const std::string key = "columns." + std::string(kColumns[i]);
        const toml::node* value = columns->get(kColumns[i]);
        if (value == nullptr) {
          reader.Problem(node->source(), "missing key '" + key + "'");
          continue;
        }
        const auto group = reader.Integer(key, value);
        if (!group) continue;
        if (*group < 0) {
          reader.Problem(value->source(), "'" + key + "' must be a group number, 0 or more");
        } else if (groupCount && *group > *groupCount) {
          reader.Problem(value->source(), "'" + key + "' is group " + std::to_string(*group) +
                                              ", but the pattern has " +
                                              std::to_string(*groupCount) + " groups");
        } else {
          site.columnGroups[i] = static_cast<int>(*group);
        }
      }
    }
  }

  constexpr auto kDetails =
      std::to_array<std::string_view>({"link-is-url", "link-after-host", "link-is-address"});
  const auto detail = reader.Choice("detail", reader.Required("detail"), kDetails);
  // The index into kDetails becomes the DetailRule through a cast, so the array's order must match
  // the enum's order.
  site.detailRule = static_cast<DetailRule>(detail.value_or(0));
  // detail_between is checked only when detail itself is valid. An invalid detail adds no second
  // problem about the markers.
  if (detail && site.detailRule != DetailRule::kLinkIsAddress) {
    const toml::node* node = reader.Node("detail_between");
    if (node == nullptr) {
      // Node("detail") is not null here, because Choice gave a value.
      reader.Problem(reader.Node("detail")->source(), "missing key 'detail_between' (detail = \"" +
                                                          std::string(DetailName(site.detailRule)) +
                                                          "\" needs it)");
    }
    if (const auto markers = reader.Markers("detail_between", node)) {
      std::tie(site.detailLeftMarker, site.detailRightMarker) = *markers;
    }
  } else if (detail) {
    reader.NotUsed("detail_between", "with detail = \"link-is-address\"");
  }
  if (const toml::node* node = reader.Node("no_hits")) {
    if (const auto marker = reader.GbkString("no_hits", node)) site.noHitsMarker = *marker;
  }
  // The site is kept only when the whole file gave no problem, unknown keys included.
  if (result.problems.empty()) result.site = std::move(site);
}

// A TOML string holding `text` (UTF-8): a literal string when it can be one, so a pattern
// keeps its backslashes as written; otherwise a basic string with escapes.
std::string TomlString(std::string_view text) {
  // A literal string cannot hold an apostrophe or any control character other than tab. Example:
  // a\d+ becomes 'a\d+'; it's becomes "it's" in double quotes.
  const bool literal = std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '\'' || (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
  if (literal) return "'" + std::string(text) + "'";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      static constexpr std::string_view kHex = "0123456789ABCDEF";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string TomlMarkers(const Text& left, const Text& right) {
  // Markers are stored as GBK and written as UTF-8.
  return "[" + TomlString(GbkToUtf8(left)) + ", " + TomlString(GbkToUtf8(right)) + "]";
}

std::string ErrnoMessage(const std::error_code& error) { return error.message(); }


}  // namespace

std::string SiteProblem::Text() const {
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

SiteFile ParseSiteFile(std::string_view text, const std::string& file) {
  SiteFile result;
  result.file = file;
  toml::parse_result parsed = toml::parse(text, file);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    result.problems.push_back(
        {file, static_cast<int>(std::max<toml::source_index>(error.source().begin.line, 1)),
         static_cast<int>(std::max<toml::source_index>(error.source().begin.column, 1)),
         std::string(error.description())});
    return result;
  }
  ReadSite(parsed.table(), result);
  // stable_sort keeps the order in which the checks found problems that share a position. Example:
  // several problems placed at 1:1 stay in ReadSite's order.
  std::stable_sort(result.problems.begin(), result.problems.end(),
                   [](const SiteProblem& a, const SiteProblem& b) {
                     return std::pair(a.line, a.column) < std::pair(b.line, b.column);
                   });
  return result;
}

SiteFile ReadSiteFile(const std::string& file) {
  std::error_code error;
  // A file that is missing or whose size cannot be taken gives one problem at 1:1, and the file is
  // not opened.
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  SiteFile result;
  result.file = file;
  if (error) {
    result.problems.push_back({file, 1, 1, "cannot read the file: " + ErrnoMessage(error)});
    return result;
  }
  if (size > kMaxFileBytes) {
    result.problems.push_back({file, 1, 1, "the file is larger than 1 MiB"});
    return result;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // Any read failure other than reaching the end of the file gives a problem instead of a parse.
  if (!in.good() && !in.eof()) {
    result.problems.push_back({file, 1, 1, "cannot read the file"});
    return result;
  }
  return ParseSiteFile(text.str(), file);
}

std::string ShowSite(const SiteDefinition& site) {
  // Optional keys are written only when the site uses them: body with POST, key_page and
  // key_between for key-then-results, detail_between unless the detail rule is link-is-address,
  // and no_hits when it is not empty. enabled is never written.
  std::string out = "# A trawler site definition: see trawler-sites(5).\n";
  out += "format = 1\n";
  out += "id = " + std::to_string(site.siteId) + "\n";
  out += "name = " + TomlString(GbkToUtf8(site.comboCaption)) + "\n";
  out += "hosts = [";
  for (std::size_t i = 0; i < site.hosts.size(); ++i) {
    out += (i == 0 ? "" : ", ") + TomlString(ShownHost(site.hosts[i]));
  }
  out += "]\n";
  out += "request = " + TomlString(RequestName(site.shape)) + "\n";
  const bool post = site.method == HttpMethod::kPost;
  out += "method = " + TomlString(post ? "POST" : "GET") + "\n";
  if (post) out += "body = " + TomlString(site.body) + "\n";
  out += "search = " + TomlString(site.searchPath) + "\n";
  if (site.shape == RequestShape::kKeyThenResults) {
    out += "key_page = " + TomlString(site.keyPagePath) + "\n";
    out += "key_between = " + TomlMarkers(site.keyLeftMarker, site.keyRightMarker) + "\n";
  }
  out += "pattern = " + TomlString(GbkToUtf8(site.pattern)) + "\n";
  // Indices 0 to 3 follow the order of kColumns.
  out += "columns = { name = " + std::to_string(site.columnGroups[0]) +
         ", size = " + std::to_string(site.columnGroups[1]) +
         ", date = " + std::to_string(site.columnGroups[2]) +
         ", link = " + std::to_string(site.columnGroups[3]) + " }\n";
  out += "detail = " + TomlString(DetailName(site.detailRule)) + "\n";
  if (site.detailRule != DetailRule::kLinkIsAddress) {
    out += "detail_between = " + TomlMarkers(site.detailLeftMarker, site.detailRightMarker) + "\n";
  }
  if (!site.noHitsMarker.empty()) {
    out += "no_hits = " + TomlString(GbkToUtf8(site.noHitsMarker)) + "\n";
  }

  return out;
}

std::vector<std::string> SiteFolders(const EnvironmentReader& variable) {
  std::vector<std::string> folders;
  constexpr std::string_view kSub = "/trawler/sites";
  // When XDG_DATA_DIRS is unset or empty, the default list is used.
  std::string dataDirs = variable("XDG_DATA_DIRS").value_or("");
  if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
  std::vector<std::string> data;
  // Because the loop runs while start <= size, an empty entry after a final colon is also visited,
  // and skipped. Example: "/a/:rel:/b" gives "/a/trawler/sites" and "/b/trawler/sites".
  for (std::size_t start = 0; start <= dataDirs.size();) {
    const std::size_t colon = std::min(dataDirs.find(':', start), dataDirs.size());
    std::string folder = dataDirs.substr(start, colon - start);
    // Relative entries are ignored, as the XDG rules say.
    if (folder.starts_with('/')) {
      while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
      data.push_back(folder + std::string(kSub));
    }
    start = colon + 1;
  }
  // The data folders go in reverse, so an entry earlier in XDG_DATA_DIRS comes later and overrides
  // in LoadSiteTable. Example: "/a:/b" yields /b's folder first, then /a's.
  folders.insert(folders.end(), data.rbegin(), data.rend());
  std::string config = variable("XDG_CONFIG_HOME").value_or("");
  // An empty or relative XDG_CONFIG_HOME falls back to $HOME/.config. When HOME is not absolute
  // either, no config folder is added.
  if (!config.starts_with('/')) {
    const std::string home = variable("HOME").value_or("");
    config = home.starts_with('/') ? home + "/.config" : "";
  }
  if (!config.empty()) {
    while (config.size() > 1 && config.ends_with('/')) config.pop_back();
    folders.push_back(config + std::string(kSub));
  }
  if (const std::string extra = variable("TRAWLER_SITES_DIR").value_or(""); !extra.empty()) {
    // TRAWLER_SITES_DIR comes last, so it overrides every other folder. It is used as given.
    folders.push_back(extra);
  }
  return folders;
}

// Why long: the layers, duplicates and precedence in one readable pass.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
SiteTable LoadSiteTable(std::span<const SiteDefinition> builtIn,
                        std::span<const std::string> folders) {
  struct Row {
    SiteDefinition site;
    std::string file;
  };
  // The rows are keyed by id. Built-in sites come in first, with an empty file name.
  std::map<int, Row> rows;
  for (const SiteDefinition& site : builtIn) rows[site.siteId] = {site, ""};
  SiteTable table;
  for (const std::string& folder : folders) {
    std::error_code error;
    std::vector<std::string> names;
    // A folder that cannot be opened or read just ends the listing without a problem, so a missing
    // folder is allowed.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      const std::filesystem::path& path = it->path();
      if (path.extension() == ".toml" && !it->is_directory(error)) names.push_back(path.string());
    }
    // Sorting the names makes the reading order, and with it the order of invalidFiles, the same
    // on every run.
    std::sort(names.begin(), names.end());
    std::vector<SiteFile> files;
    files.reserve(names.size());
    for (const std::string& name : names) files.push_back(ReadSiteFile(name));
    // Two files of one folder with the same id: neither is taken, and each names the other.
    for (std::size_t i = 0; i < files.size(); ++i) {
      for (std::size_t j = 0; j < files.size(); ++j) {
        // Each file of a pair gets a problem, so both are set aside. Three files with one id each
        // get two problems.
        if (i == j || !files[i].id || files[i].id != files[j].id) continue;
        files[i].problems.push_back(
            {files[i].file, files[i].idLine, files[i].idColumn,
             "site " + std::to_string(*files[i].id) + " is also defined in " + files[j].file});
      }
    }
    for (SiteFile& file : files) {
      // An invalid file leaves rows untouched, so the definition of that id from a built-in or an
      // earlier folder stays.
      if (!file.problems.empty()) {
        file.site.reset();
        file.disabled = false;
        table.invalidFiles.push_back(std::move(file));
      } else if (file.disabled) {
        // A disabled file removes its id whichever layer defined it. A later folder may still
        // define that id again.
        rows.erase(*file.id);
      } else if (file.site) {
        rows[file.site->siteId] = {std::move(*file.site), file.file};
      }
    }
  }
  // Built-in ids keep their place; added sites follow by id.
  for (const SiteDefinition& site : builtIn) {
    // Built-in ids keep their order. The ids that remain in rows then follow in ascending order,
    // the map's own order.
    const auto found = rows.find(site.siteId);
    if (found == rows.end()) continue;
    table.sites.push_back(std::move(found->second.site));
    table.files.push_back(std::move(found->second.file));
    rows.erase(found);
  }
  for (auto& [id, row] : rows) {
    table.sites.push_back(std::move(row.site));
    table.files.push_back(std::move(row.file));
  }
  return table;
}

SiteTable LoadProgramSites() {
  return LoadSiteTable(BuiltInSites(),
                       SiteFolders([](const char* name) -> std::optional<std::string> {
                         // The value from getenv is copied into a string at once.
                         const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
                         if (value == nullptr) return std::nullopt;
                         return std::string(value);
                       }));
}

}  // namespace trawler
