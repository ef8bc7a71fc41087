// Site files: the file format against the built-in rows (show, then parse, gives the same
// row), every kind of invalid file with the exact message a user sees, and the folders with
// their precedence.
#include "search/site_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "text/code_page.h"

namespace trawler {
namespace {

// A folder of its own under the temporary directory, removed at the end.
class TempFolder {
 public:
  // Builds the folder name from a template whose six trailing X's mkdtemp overwrites in place
  // through name.data() before it creates the folder, so `name` already holds the real path when
  // it is kept.
  TempFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "trawler-sites-XXXXXX").string();
    // On failure mkdtemp returns null and path_ stays empty, which callers check, as
    // LayersReplaceAddAndRemoveSites does for its system folder.
    path_ = mkdtemp(name.data()) != nullptr ? name : "";
  }
  ~TempFolder() {
    // The error_code overload of remove_all reports failure through `error` instead of throwing,
    // so the destructor never throws while the folder and everything under it is removed.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  // Copying is deleted so that two objects never own, and remove, the same folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  // Returns the full path written, which tests splice into expected messages; `relative` may name
  // subfolders because the parent folders are created first.
  std::string Write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path file = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(file.parent_path());
    // Binary mode writes the bytes unchanged, and the temporary stream is closed at the end of
    // this statement, so the file is complete before the path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }

 private:
  std::string path_;
};

// A valid file of an added site; the cases below change one thing in it.
const std::string kValid =
    "format = 1\n"
    "id = 4\n"
    "name = 'Four'\n"
    "hosts = ['four.test', 'https://mirror.test:8443']\n"
    "request = 'one-page'\n"
    "search = '/s/{keyword}/{page}'\n"
    "pattern = '<a href=\"(.*?)\">(.*?)</a> (.*?) (.*?)<'\n"
    "columns = { name = 2, size = 3, date = 4, link = 1 }\n"
    "detail = 'link-after-host'\n"
    "detail_between = ['<b>', '</b>']\n";

// kValid with line `line` (1-based) replaced by `text` ("" drops it).
std::string ValidWith(int line, const std::string& text) {
  // Copies kValid one line at a time, swapping in `text` for line `line`. A dropped line moves
  // every later line up by one, and a replacement holding a newline moves them down, which the
  // expected line numbers in the invalid-file cases follow.
  std::string out;
  std::size_t start = 0;
  for (int number = 1; start < kValid.size(); ++number) {
    // This relies on every line of kValid, the last one included, ending in '\n'. `end` is the
    // index just past that newline.
    const std::size_t end = kValid.find('\n', start) + 1;
    out += number == line ? (text.empty() ? "" : text + "\n") : kValid.substr(start, end - start);
    start = end;
  }
  return out;
}

// `text` with the first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // `from` must occur in `text`, because find would otherwise give npos and replace would throw
  // std::out_of_range.
  return text.replace(text.find(from), from.size(), to);
}

std::vector<std::string> Messages(const SiteFile& file) {
  std::vector<std::string> messages;
  // Keeps the problems in their original order, so tests compare the exact sequence of messages.
  for (const SiteProblem& problem : file.problems) messages.push_back(problem.Text());
  return messages;
}

TEST(SiteFilesTest, BuiltInRowsRoundTripThroughTheFileFormat) {
  for (const SiteDefinition& site : BuiltInSites()) {
    SCOPED_TRACE(site.siteId);
    // The file name only prefixes messages, and a valid file has none.
    const SiteFile parsed = ParseSiteFile(ShowSite(site), "s.toml");
    EXPECT_THAT(Messages(parsed), ::testing::IsEmpty());
    ASSERT_TRUE(parsed.site.has_value());
    EXPECT_TRUE(*parsed.site == site);
  }
  // What a user starts a mend from.
  EXPECT_EQ(ShowSite(BuiltInSites()[2]),
            "# A trawler site definition: see trawler-sites(5).\n"
            "format = 1\n"
            "id = 3\n"
            "name = '搜索引擎3'\n"
            "hosts = ['engine3.example']\n"
            "request = 'key-then-results'\n"
            "method = 'POST'\n"
            "body = 'keyword={keyword}'\n"
            "search = '/search/{key}/{page}/0.html'\n"
            "key_page = '/'\n"
            "key_between = ['/search/', '/1/0.html']\n"
            "pattern = 'target=\"_blank\">(.*?)</a></dd></dt><dd><span><a href=\"(.*?)\".*?"
            "创建时间&nbsp;:&nbsp;<b>(.*?)</b>.*?文件大小&nbsp;:&nbsp;<b>(.*?)</b>'\n"
            "columns = { name = 1, size = 4, date = 3, link = 2 }\n"
            "detail = 'link-is-address'\n"
            "no_hits = '没有找到相关结果'\n");
  // A text with a single quote or a control character is written as a basic string with
  // escapes (a tab too); any other stays a literal string, backslashes and all.
  SiteDefinition odd = BuiltInSites()[2];
  odd.keyLeftMarker = Text("it's a\tb\x01");
  // A backslash followed by a double quote, with no single quote, stays a literal string and is
  // written between single quotes unchanged.
  odd.keyRightMarker = Text("\\\"");
  const std::string shown = ShowSite(odd);
  EXPECT_THAT(shown, ::testing::HasSubstr("\nkey_between = [\"it's a\\u0009b\\u0001\", '\\\"']\n"));
  const SiteFile back = ParseSiteFile(shown, "s.toml");
  ASSERT_TRUE(back.site.has_value());
  EXPECT_TRUE(*back.site == odd);
}

TEST(SiteFilesTest, AValidFileGivesItsRow) {
  const SiteFile parsed = ParseSiteFile(kValid, "4.toml");
  ASSERT_THAT(Messages(parsed), ::testing::IsEmpty());
  ASSERT_TRUE(parsed.site.has_value());
  const SiteDefinition& site = *parsed.site;
  EXPECT_EQ(site.siteId, 4);
  EXPECT_EQ(site.hosts, (std::vector<std::string>{"http://four.test", "https://mirror.test:8443"}));
  EXPECT_EQ(site.method, HttpMethod::kGet);
  EXPECT_EQ(site.columnGroups, (std::array<int, 4>{2, 3, 4, 1}));
  // Strings in the file are UTF-8; the caption, pattern and markers are GBK.
  const SiteFile chinese = ParseSiteFile(ValidWith(3, "name = '第四'"), "4.toml");
  ASSERT_TRUE(chinese.site.has_value());
  EXPECT_EQ(chinese.site->comboCaption, Utf8ToGbk("第四"));
  // A line-ending backslash in a multi-line string: the parser tests the next line's first
  // character, here one beyond ASCII, for white space.
  const SiteFile continued = ParseSiteFile(ValidWith(3, "name = \"\"\"\\\n  《第四》\"\"\""), "4.toml");
  ASSERT_TRUE(continued.site.has_value()) << ::testing::PrintToString(Messages(continued));
  EXPECT_EQ(continued.site->comboCaption, Utf8ToGbk("《第四》"));
  // A literal string keeps a pattern's backslashes; a basic string reads its escapes.
  const SiteFile literal = ParseSiteFile(
      ValidWith(7, R"re(pattern = '<a href="(\S*?)">(.*?)</a> (.*?) (.*?)\.')re"), "4.toml");
  ASSERT_TRUE(literal.site.has_value());
  EXPECT_EQ(literal.site->pattern, R"re(<a href="(\S*?)">(.*?)</a> (.*?) (.*?)\.)re");
}

// Each message is file:line:column and then the text. Keys missing from the whole file point at
// 1:1, and others point at the value, for example column 6 for the value in "id = 100".
TEST(SiteFilesTest, InvalidFilesNameFileLineAndColumn) {
  struct Case {
    const char* why;
    std::string text;
    std::vector<std::string> messages;
  } const cases[] = {
      {"TOML syntax: a string that does not end",
       ValidWith(3, "name = 'Four"),
       {"f.toml:3:13: Error while parsing literal string: control characters other than TAB "
        "(U+0009) are explicitly prohibited"}},
      // Where the parser looks for white space, a character beyond ASCII is an error, never
      // undefined behaviour (toml++ 3.3's own test for such white space is replaced).
      {"a letter beyond ASCII in a bare key",
       ValidWith(3, "name = 'Four' # ź\nź = 1"),
       {"f.toml:4:1: Error while parsing root table: expected keys, tables, whitespace or "
        "comments, saw 'ź'"}},
      {"a byte that is not UTF-8",
       ValidWith(3, "name = 'Four'\n\xA4 = 1"),
       {"f.toml:4:1: Encountered invalid utf-8 sequence"}},
      {"punctuation beyond ASCII after a value",
       ValidWith(2, "id = 4、"),
       {"f.toml:2:7: Error while parsing decimal integer: expected digit, saw '、'"}},
      {"a quoted letter beyond ASCII inside a number",
       ValidWith(2, "id = -f\"ś\""),
       {"f.toml:2:6: Error while parsing value: could not determine value type"}},
      {"a letter beyond ASCII escaped in a multi-line string",
       ValidWith(3, "name = \"\"\"F\\ź\"\"\""),
       {"f.toml:3:13: Error while parsing string: unknown escape sequence '\\ź'"}},
      {"a typo must not pass silently",
       ValidWith(9, "detial = 'link-after-host'"),
       {"f.toml:1:1: missing key 'detail'", "f.toml:9:1: unknown key 'detial'"}},
      {"a required key missing", ValidWith(7, ""), {"f.toml:1:1: missing key 'pattern'"}},
      {"a key of the wrong type",
       ValidWith(2, "id = '4'"),
       {"f.toml:2:6: 'id' must be an integer"}},
      {"another format",
       ValidWith(1, "format = 2"),
       {"f.toml:1:10: 'format' must be 1 (the format this trawler reads)"}},
      {"an id out of range", ValidWith(2, "id = 100"), {"f.toml:2:6: 'id' must be from 1 to 99"}},
      {"a name GBK cannot hold",
       ValidWith(3, "name = 'Four 😀'"),
       {"f.toml:3:8: 'name' holds a character GBK cannot hold"}},
      {"no hosts", ValidWith(4, "hosts = []"), {"f.toml:4:9: 'hosts' must name at least one host"}},
      {"a bad host",
       ValidWith(4, "hosts = ['four.test', 'a/b']"),
       {"f.toml:4:23: 'hosts' item 2 ('a/b'): a host name holds only letters, digits, '.', '-' "
        "and '_'"}},
      {"a host of another scheme",
       ValidWith(4, "hosts = ['ftp://four.test']"),
       {"f.toml:4:10: 'hosts' item 1 ('ftp://four.test'): only http:// and https:// hosts can be "
        "searched"}},
      {"a bad port",
       ValidWith(4, "hosts = ['four.test:0']"),
       {"f.toml:4:10: 'hosts' item 1 ('four.test:0'): the port after ':' is a number from 1 to "
        "65535"}},
      {"an unknown request shape",
       ValidWith(5, "request = 'two-page'"),
       {"f.toml:5:11: 'request' must be \"one-page\" or \"key-then-results\""}},
      {"a placeholder the shape does not have",
       ValidWith(6, "search = '/s/{key}/{page}'"),
       {"f.toml:6:10: 'search' holds {key}, which a site of request = \"one-page\" does not have "
        "(it has {keyword} and {page})"}},
      {"a path that is no path",
       ValidWith(6, "search = 's/{keyword}'"),
       {"f.toml:6:10: 'search' must start with \"/\""}},
      {"a pattern that does not compile",
       ValidWith(7, "pattern = 'a(b(c)'"),
       {"f.toml:7:11: 'pattern' does not compile at offset 6: missing closing parenthesis"}},
      {"a column beyond the pattern's groups",
       ValidWith(8, "columns = { name = 2, size = 3, date = 5, link = 1 }"),
       {"f.toml:8:40: 'columns.date' is group 5, but the pattern has 4 groups"}},
      {"a column missing",
       ValidWith(8, "columns = { name = 2, size = 3, date = 4 }"),
       {"f.toml:8:11: missing key 'columns.link'"}},
      {"a POST without a body",
       ValidWith(5, "request = 'one-page'\nmethod = 'POST'"),
       {"f.toml:6:10: missing key 'body' (method = \"POST\" sends one)"}},
      {"a body with a placeholder it does not have",
       ValidWith(5, "request = 'one-page'\nmethod = 'POST'\nbody = 'q={keyword}&p={page}'"),
       {"f.toml:7:8: 'body' holds {page}, but a body has only {keyword}"}},
      {"key markers on a one-page site",
       ValidWith(5, "request = 'one-page'\nkey_between = ['a', 'b']"),
       {"f.toml:6:15: 'key_between' is not used with request = \"one-page\""}},
      {"a key-then-results site without its key page",
       Replaced(ValidWith(5, "request = 'key-then-results'"), "{keyword}", "{key}"),
       {"f.toml:1:1: missing key 'key_page' (request = \"key-then-results\" needs it)",
        "f.toml:1:1: missing key 'key_between' (request = \"key-then-results\" needs it)"}},
      {"markers that are not two strings",
       ValidWith(10, "detail_between = ['<b>']"),
       {"f.toml:10:18: 'detail_between' must be an array of two strings"}},
      {"a detail rule without its markers",
       ValidWith(10, ""),
       {"f.toml:9:10: missing key 'detail_between' (detail = \"link-after-host\" needs it)"}},
      {"enabled must be a boolean",
       kValid + "enabled = 'no'\n",
       {"f.toml:11:11: 'enabled' must be true or false"}},
  };
  // Every case also checks that no row is produced: any problem, even one beside valid keys,
  // discards the site.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const SiteFile parsed = ParseSiteFile(c.text, "f.toml");
    EXPECT_EQ(Messages(parsed), c.messages) << c.text;
    EXPECT_FALSE(parsed.site.has_value());
  }
}

// The environment is read through a lookup function instead of getenv, so these cases never touch
// the process environment. Folders come out in reading order, and a later folder wins.
TEST(SiteFilesTest, FoldersComeFromTheEnvironmentInOrder) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::vector<std::string> folders;
  } const cases[] = {
      {{{"HOME", "/home/u"}},
       {"/usr/share/trawler/sites", "/usr/local/share/trawler/sites",
        "/home/u/.config/trawler/sites"}},
      // The first of XDG_DATA_DIRS is read last, so it wins; relative entries are ignored.
      {{{"XDG_DATA_DIRS", "/a/:rel:/b"},
        {"XDG_CONFIG_HOME", "/c"},
        {"TRAWLER_SITES_DIR", "/t"},
        {"HOME", "/home/u"}},
       {"/b/trawler/sites", "/a/trawler/sites", "/c/trawler/sites", "/t"}},
      // A relative XDG_CONFIG_HOME falls back to ~/.config; no HOME, no config folder.
      {{{"XDG_DATA_DIRS", "/d"}, {"XDG_CONFIG_HOME", "rel"}}, {"/d/trawler/sites"}},
  };
  for (const Case& c : cases) {
    // nullopt stands for an unset variable. Every name not in the case's map is unset.
    EXPECT_EQ(SiteFolders([&c](const char* name) -> std::optional<std::string> {
                const auto found = c.environment.find(name);
                if (found == c.environment.end()) return std::nullopt;
                return found->second;
              }),
              c.folders);
  }
}

// The folders are passed in rising precedence: the user folder is read after the system one, and a
// folder that does not exist is skipped.
TEST(SiteFilesTest, LayersReplaceAddAndRemoveSites) {
  TempFolder system;
  TempFolder user;
  // Guards against a failed mkdtemp, which would leave path() empty and write into the working
  // directory.
  ASSERT_FALSE(system.path().empty());
  // The system adds site 4 and replaces site 2; the user replaces site 4 again, removes site
  // 1, and has a broken replacement of site 3 and two files of site 7.
  system.Write("4.toml", kValid);
  std::string two = ShowSite(BuiltInSites()[1]);
  // 15 is the length of "engine2.example". The file replaces site 2 with a different host, so its
  // row can be told from the built-in one.
  two.replace(two.find("engine2.example"), 15, "two.test");
  system.Write("2.toml", two);
  // A file not ending in .toml is ignored and reports no problem.
  system.Write("notes.txt", "not a site file");
  const std::string user4 = user.Write("four.toml", ValidWith(3, "name = 'Four again'"));
  // Only format, id and enabled are needed when a file removes a site.
  user.Write("off.toml", "format = 1\nid = 1\nenabled = false\n");
  const std::string broken = user.Write("3.toml", ShowSite(BuiltInSites()[2]) + "extra = 1\n");
  const std::string sevenA = user.Write("7a.toml", ValidWith(2, "id = 7"));
  // Both files of site 7 are rejected, each naming the other, so site 7 never enters the table.
  const std::string sevenB = user.Write("7b.toml", ValidWith(2, "id = 7"));
  const std::string folders[] = {system.path(), user.path(), "/nonexistent/trawler"};
  const SiteTable table = LoadSiteTable(BuiltInSites(), folders);

  std::vector<int> ids;
  for (const SiteDefinition& site : table.sites) ids.push_back(site.siteId);
  // Site 1 was removed and site 7 was rejected. What remains is in id order.
  EXPECT_EQ(ids, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(table.sites[0].hosts, std::vector<std::string>{"http://two.test"});
  EXPECT_EQ(table.sites[1], BuiltInSites()[2]) << "an invalid replacement keeps the built-in row";
  EXPECT_EQ(table.sites[2].comboCaption, "Four again");
  // files runs parallel to sites. Site 3 is the built-in row because its replacement failed, so
  // its entry is empty.
  EXPECT_EQ(table.files, (std::vector<std::string>{system.path() + "/2.toml", "", user4}));
  std::vector<std::string> problems;
  for (const SiteFile& file : table.invalidFiles) {
    for (const SiteProblem& problem : file.problems) problems.push_back(problem.Text());
  }
  EXPECT_EQ(problems, (std::vector<std::string>{
                          broken + ":16:1: unknown key 'extra'",
                          sevenA + ":2:6: site 7 is also defined in " + sevenB,
                          sevenB + ":2:6: site 7 is also defined in " + sevenA,
                      }));
}

// Expansion is one pass from the left: the keyword's own "{page}" is not expanded again, {key}
// stays because no key was given, and the unknown {x} and the lone "{" are copied as they stand.
TEST(SiteFilesTest, PlaceholdersExpandOnceFromTheLeft) {
  const Text keyword = "a{page}";
  const Text page = "2";
  EXPECT_EQ(
      ExpandPlaceholders("/s/{keyword}/{page}/{key}{x}{", {.keyword = &keyword, .page = &page}),
      "/s/a{page}/2/{key}{x}{");
}

}  // namespace
}  // namespace trawler
