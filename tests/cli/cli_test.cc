// trawler-cli as a user meets it: the real binary, run as a child process against the
// fixture sites (its requests through http_proxy), and once in this process where what it
// formats must be seen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/output.h"
#include "tests/support/child_process.h"
#include "tests/support/fixture_sites.h"
#include "tests/support/support.h"
#include "web/transport.h"

namespace trawler {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// A guard against hangs, not a measurement.
constexpr auto kHangGuard = 120s;
constexpr char kTryHelp[] = "Try 'trawler-cli --help' for more information.\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tab-separated fields of a line.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// `text` with every hash of the fixture (40 upper-case hex digits) written <HASH>.
std::string Hashless(const std::string& text) {
  static const std::regex hash("[0-9A-F]{40}");
  return std::regex_replace(text, hash, "<HASH>");
}

std::string WriteTempFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The lines a Python script prints for `input` (in a file named as its first argument).
std::vector<std::string> PythonLines(const std::string& script, const std::string& input) {
  const std::string path = WriteTempFile("python_input", input);
  test::ChildProcess python(test::kPython, {"-c", script, path});
  const test::ChildResult result = python.Wait(kHangGuard);
  EXPECT_EQ(result.code, 0) << result.err;
  return Lines(result.out);
}

// Each JSON line parsed by Python's json module, as "key:type=value; ..." with the hashes
// written <HASH>, and an infohash that is the lower-case btih of the hit's address (or of its
// link) written <its hash>.
constexpr char kJsonFields[] = R"py(
import json, re, sys
def shown(key, value, fields):
    if key == "infohash" and re.fullmatch("[0-9a-f]{40}", value) and \
            "btih:" + value.upper() in fields.get("address", fields["link"]):
        return "<its hash>"
    return re.sub("[0-9A-F]{40}", "<HASH>", str(value))
for line in open(sys.argv[1], encoding="utf-8"):
    fields = json.loads(line)
    print("; ".join("%s:%s=%s" % (key, type(value).__name__, shown(key, value, fields))
                    for key, value in fields.items()))
)py";

// Each CSV record parsed by Python's csv module (RFC 4180), fields joined by " | ", hashes
// written <HASH> (upper case) and <hash> (lower case).
constexpr char kCsvRecords[] = R"py(
import csv, re, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for record in csv.reader(f, strict=True):
        line = re.sub("[0-9A-F]{40}", "<HASH>", " | ".join(record))
        print(re.sub("[0-9a-f]{40}", "<hash>", line))
)py";

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixture_.ok()); }

  // The environment of a child: requests through the fixture, no hosts of the test's own.
  std::vector<std::string> Environment(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> environment = {"http_proxy=" + fixture_.ProxyUrl(), "no_proxy",
                                            "NO_PROXY", "TRAWLER_HOSTS"};
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
  }

  test::ChildResult Run(const std::vector<std::string>& args,
                        const std::vector<std::string>& environment = {},
                        const std::string& stdoutPath = "") {
    test::ChildProcess child(test::TrawlerCliPath(), args,
                             {.environment = Environment(environment), .stdoutPath = stdoutPath});
    test::ChildResult result = child.Wait(kHangGuard);
    EXPECT_TRUE(result.ended) << "still running at the hang guard";
    EXPECT_FALSE(result.signalled) << "crashed";
    return result;
  }

  test::FixtureSites fixture_;
};

// ---------------------------------------------------------------- formats

TEST_F(CliTest, PrintsHitsInEachFormat) {
  enum class Parser { kNone, kJson, kCsv };
  struct Case {
    std::vector<std::string> args;
    const char* site2Mode;
    Parser parser;
    bool anyOrder;  // blocks of several searches come in the order they end
    std::vector<std::string> lines;
  } const cases[] = {
      // Always site, page, number, name, size, date, link (absolute) and address.
      {{"x"},
       "normal",
       Parser::kNone,
       false,
       {"1\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine1.example/detail/<HASH>.html\t",
        "1\t1\t2\tx 第1页 第2条\t1.2 GB\t2026-12-02\thttp://engine1.example/detail/<HASH>.html\t",
        "1\t1\t3\tx 第1页 第3条\t1.3 GB\t2026-12-03\thttp://engine1.example/detail/<HASH>.html\t"}},
      {{"--site", "3", "--page", "4", "x"},
       "normal",
       Parser::kNone,
       false,
       {"3\t4\t1\tx 第4页 第1条\t1.1 GB\t2026-12-01\tmagnet:?xt=urn:btih:<HASH>\t",
        "3\t4\t2\tx 第4页 第2条\t1.2 GB\t2026-12-02\tmagnet:?xt=urn:btih:<HASH>\t",
        "3\t4\t3\tx 第4页 第3条\t1.3 GB\t2026-12-03\tmagnet:?xt=urn:btih:<HASH>\t"}},
      {{"--site", "all", "x"},
       "normal",
       Parser::kNone,
       true,
       {"1\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine1.example/detail/<HASH>.html\t",
        "1\t1\t2\tx 第1页 第2条\t1.2 GB\t2026-12-02\thttp://engine1.example/detail/<HASH>.html\t",
        "1\t1\t3\tx 第1页 第3条\t1.3 GB\t2026-12-03\thttp://engine1.example/detail/<HASH>.html\t",
        "2\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html\t",
        "2\t1\t2\tx 第1页 第2条\t1.2 GB\t2026-12-02\thttp://engine2.example/detail/<HASH>.html\t",
        "2\t1\t3\tx 第1页 第3条\t1.3 GB\t2026-12-03\thttp://engine2.example/detail/<HASH>.html\t",
        "3\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\tmagnet:?xt=urn:btih:<HASH>\t",
        "3\t1\t2\tx 第1页 第2条\t1.2 GB\t2026-12-02\tmagnet:?xt=urn:btih:<HASH>\t",
        "3\t1\t3\tx 第1页 第3条\t1.3 GB\t2026-12-03\tmagnet:?xt=urn:btih:<HASH>\t"}},
      {{"--site", "2", "--page", "7", "--pages", "2", "--magnet", "x"},
       "normal",
       Parser::kNone,
       true,
       {"2\t7\t1\tx 第7页 第1条\t1.1 GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html\t"
        "magnet:?xt=urn:btih:<HASH>",
        "2\t7\t2\tx 第7页 第2条\t1.2 GB\t2026-12-02\thttp://engine2.example/detail/<HASH>.html\t"
        "magnet:?xt=urn:btih:<HASH>",
        "2\t7\t3\tx 第7页 第3条\t1.3 GB\t2026-12-03\thttp://engine2.example/detail/<HASH>.html\t"
        "magnet:?xt=urn:btih:<HASH>",
        "2\t8\t1\tx 第8页 第1条\t1.1 GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html\t"
        "magnet:?xt=urn:btih:<HASH>",
        "2\t8\t2\tx 第8页 第2条\t1.2 GB\t2026-12-02\thttp://engine2.example/detail/<HASH>.html\t"
        "magnet:?xt=urn:btih:<HASH>",
        "2\t8\t3\tx 第8页 第3条\t1.3 GB\t2026-12-03\thttp://engine2.example/detail/<HASH>.html\t"
        "magnet:?xt=urn:btih:<HASH>"}},
      // A raw quote and backslash in a name (a site that does not escape them) come out
      // escaped in JSON, quoted in CSV; the typed fields are numbers.
      {{"--json", "--site", "2", "a\"b\\c"},
       "rawquote",
       Parser::kJson,
       false,
       {"site:int=2; page:int=1; number:int=1; name:str=a\"b\\c 第1页 第1条; size:str=1.1 GB; "
        "size_bytes:int=1181116006; date:str=2026-12-01; link:str=detail/<HASH>.html; "
        "detail_url:str=http://engine2.example/detail/<HASH>.html; "
        "page_url:str=http://engine2.example/search/%61%22%62%5C%63/1",
        "site:int=2; page:int=1; number:int=2; name:str=a\"b\\c 第1页 第2条; size:str=1.2 GB; "
        "size_bytes:int=1288490189; date:str=2026-12-02; link:str=detail/<HASH>.html; "
        "detail_url:str=http://engine2.example/detail/<HASH>.html; "
        "page_url:str=http://engine2.example/search/%61%22%62%5C%63/1",
        "site:int=2; page:int=1; number:int=3; name:str=a\"b\\c 第1页 第3条; size:str=1.3 GB; "
        "size_bytes:int=1395864371; date:str=2026-12-03; link:str=detail/<HASH>.html; "
        "detail_url:str=http://engine2.example/detail/<HASH>.html; "
        "page_url:str=http://engine2.example/search/%61%22%62%5C%63/1"}},
      {{"-j", "-s3", "--resolve", "x"},
       "normal",
       Parser::kJson,
       false,
       {"site:int=3; page:int=1; number:int=1; name:str=x 第1页 第1条; size:str=1.1 GB; "
        "size_bytes:int=1181116006; date:str=2026-12-01; link:str=magnet:?xt=urn:btih:<HASH>; "
        "address:str=magnet:?xt=urn:btih:<HASH>; "
        "page_url:str=http://engine3.example/search/11f6ad8e/1/0.html; infohash:str=<its hash>",
        "site:int=3; page:int=1; number:int=2; name:str=x 第1页 第2条; size:str=1.2 GB; "
        "size_bytes:int=1288490189; date:str=2026-12-02; link:str=magnet:?xt=urn:btih:<HASH>; "
        "address:str=magnet:?xt=urn:btih:<HASH>; "
        "page_url:str=http://engine3.example/search/11f6ad8e/1/0.html; infohash:str=<its hash>",
        "site:int=3; page:int=1; number:int=3; name:str=x 第1页 第3条; size:str=1.3 GB; "
        "size_bytes:int=1395864371; date:str=2026-12-03; link:str=magnet:?xt=urn:btih:<HASH>; "
        "address:str=magnet:?xt=urn:btih:<HASH>; "
        "page_url:str=http://engine3.example/search/11f6ad8e/1/0.html; infohash:str=<its hash>"}},
      // The info-hash of an address from a detail page; a link that is the address gives
      // one without --magnet.
      {{"-j", "-s2", "--magnet", "x"},
       "normal",
       Parser::kJson,
       false,
       {"site:int=2; page:int=1; number:int=1; name:str=x 第1页 第1条; size:str=1.1 GB; "
        "size_bytes:int=1181116006; date:str=2026-12-01; link:str=detail/<HASH>.html; "
        "detail_url:str=http://engine2.example/detail/<HASH>.html; "
        "address:str=magnet:?xt=urn:btih:<HASH>; "
        "page_url:str=http://engine2.example/search/%78/1; infohash:str=<its hash>",
        "site:int=2; page:int=1; number:int=2; name:str=x 第1页 第2条; size:str=1.2 GB; "
        "size_bytes:int=1288490189; date:str=2026-12-02; link:str=detail/<HASH>.html; "
        "detail_url:str=http://engine2.example/detail/<HASH>.html; "
        "address:str=magnet:?xt=urn:btih:<HASH>; "
        "page_url:str=http://engine2.example/search/%78/1; infohash:str=<its hash>",
        "site:int=2; page:int=1; number:int=3; name:str=x 第1页 第3条; size:str=1.3 GB; "
        "size_bytes:int=1395864371; date:str=2026-12-03; link:str=detail/<HASH>.html; "
        "detail_url:str=http://engine2.example/detail/<HASH>.html; "
        "address:str=magnet:?xt=urn:btih:<HASH>; "
        "page_url:str=http://engine2.example/search/%78/1; infohash:str=<its hash>"}},
      {{"--csv", "-s3", "x"},
       "normal",
       Parser::kCsv,
       false,
       {"site | page | number | name | size | size_bytes | date | link | detail_url | infohash",
        "3 | 1 | 1 | x 第1页 第1条 | 1.1 GB | 1181116006 | 2026-12-01 | "
        "magnet:?xt=urn:btih:<HASH> |  | <hash>",
        "3 | 1 | 2 | x 第1页 第2条 | 1.2 GB | 1288490189 | 2026-12-02 | "
        "magnet:?xt=urn:btih:<HASH> |  | <hash>",
        "3 | 1 | 3 | x 第1页 第3条 | 1.3 GB | 1395864371 | 2026-12-03 | "
        "magnet:?xt=urn:btih:<HASH> |  | <hash>"}},
      {{"--csv", "--site", "2", "a\"b\\c,d"},
       "rawquote",
       Parser::kCsv,
       false,
       {"site | page | number | name | size | size_bytes | date | link | detail_url | infohash",
        "2 | 1 | 1 | a\"b\\c,d 第1页 第1条 | 1.1 GB | 1181116006 | 2026-12-01 | "
        "detail/<HASH>.html | http://engine2.example/detail/<HASH>.html | ",
        "2 | 1 | 2 | a\"b\\c,d 第1页 第2条 | 1.2 GB | 1288490189 | 2026-12-02 | "
        "detail/<HASH>.html | http://engine2.example/detail/<HASH>.html | ",
        "2 | 1 | 3 | a\"b\\c,d 第1页 第3条 | 1.3 GB | 1395864371 | 2026-12-03 | "
        "detail/<HASH>.html | http://engine2.example/detail/<HASH>.html | "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fixture_.SetMode(2, c.site2Mode);
    const test::ChildResult result = Run(c.args);
    EXPECT_EQ(result.code, 0) << result.err;
    std::vector<std::string> lines;
    switch (c.parser) {
      case Parser::kNone:
        lines = Lines(Hashless(result.out));
        break;
      case Parser::kJson:
        lines = PythonLines(kJsonFields, result.out);
        break;
      case Parser::kCsv:
        lines = PythonLines(kCsvRecords, result.out);
        // RFC 4180 ends every line with CR LF.
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'),
                  static_cast<long>(c.lines.size()));
        EXPECT_EQ(result.out.find("\r\n"), result.out.find('\n') - 1);
        break;
    }
    EXPECT_EQ(c.anyOrder ? Sorted(lines) : lines, c.lines);
  }
}

// Every field is shown decoded from HTML unless --raw; download addresses too.
TEST_F(CliTest, FieldsAreDecodedUnlessRaw) {
  fixture_.SetMode(2, "magnetdn");
  fixture_.SetMode(3, "magnetdn");
  const std::string dn = "&dn=file-<first8>&tr=http%3A%2F%2Ftracker.test%2Fannounce";
  struct Case {
    std::vector<std::string> args;
    const char* line;  // the first line, hashes written <HASH>
  } const cases[] = {
      {{"--site", "1", "Tom & Jerry"},
       "1\t1\t1\tTom & Jerry 第1页 第1条\t1.1 "
       "GB\t2026-12-01\thttp://engine1.example/detail/<HASH>.html"},
      {{"--site", "1", "--raw", "Tom & Jerry"},
       "1\t1\t1\tTom &amp; Jerry 第1页 第1条\t1.1 GB\t2026-12-01\t"
       "http://engine1.example/detail/<HASH>.html"},
      {{"--site", "3", "<i>"},
       "3\t1\t1\t<i> 第1页 第1条\t1.1 GB\t2026-12-01\tmagnet:?xt=urn:btih:<HASH>&dn=file-"},
      {{"--site", "3", "--raw", "<i>"},
       "3\t1\t1\t&lt;i&gt; 第1页 第1条\t1.1 "
       "GB\t2026-12-01\tmagnet:?xt=urn:btih:<HASH>&amp;dn=file-"},
      {{"--site", "2", "--magnet", "x"},
       "2\t1\t1\tx 第1页 第1条\t1.1 "
       "GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html\tmagnet:?xt=urn:btih:<HASH>"
       "&dn=file-"},
      {{"--site", "2", "--magnet", "--raw", "x"},
       "2\t1\t1\tx 第1页 第1条\t1.1 "
       "GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html\tmagnet:?xt=urn:btih:<HASH>"
       "&amp;dn=file-"},
      // A line break in a name (written &#10; by the site) stays inside its field.
      {{"--site", "1", "a\nb"},
       "1\t1\t1\ta b 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine1.example/detail/<HASH>.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const test::ChildResult result = Run(c.args);
    EXPECT_EQ(result.code, 0) << result.err;
    const auto lines = Lines(Hashless(result.out));
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_THAT(lines[0], StartsWith(c.line));
  }
  for (const bool raw : {false, true}) {
    std::vector<std::string> args = {"detail", "--site", "2",
                                     "detail/" + std::string(40, 'A') + ".html"};
    if (raw) args.push_back("--raw");
    const test::ChildResult detail = Run(args);
    EXPECT_EQ(detail.code, 0) << detail.err;
    const std::string amp = raw ? "&amp;" : "&";
    EXPECT_EQ(detail.out, "magnet:?xt=urn:btih:" + std::string(40, 'A') + amp + "dn=file-AAAAAAAA" +
                              amp + "tr=http%3A%2F%2Ftracker.test%2Fannounce\n");
  }
}

// Control characters, quotes, commas and line breaks in a name (here from the keyword, which
// the fixture puts into every name) come back unchanged from JSON and CSV parsers.
TEST_F(CliTest, FieldsWithControlCharactersParseBack) {
  const std::string keyword =
      "a\nb\tc\x01"
      "d\x1F"
      "e\rf\"g,h";
  const char* const expected = "'a\\nb\\tc\\x01d\\x1fe\\rf\"g,h \\u7b2c1\\u9875 \\u7b2c1\\u6761'";
  const test::ChildResult json = Run({"--json", "--site", "1", keyword});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_THAT(json.out, HasSubstr(R"("name":"a\u000ab\u0009c\u0001d\u001fe\u000df\"g,h )"));
  const std::vector<std::string> names = PythonLines(R"py(
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    print(ascii(json.loads(line)["name"]))
)py",
                                                     json.out);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], expected);
  // CSV: a bare CR, a quote, a comma and a line feed each make the field quoted.
  struct Case {
    std::string keyword;
    std::string name;  // of hit 1, as Python's ascii() writes it
  } const cases[] = {
      {"a\rb", R"('a\rb \u7b2c1\u9875 \u7b2c1\u6761')"},
      {"a\"b", R"('a"b \u7b2c1\u9875 \u7b2c1\u6761')"},
      {"a,b", R"('a,b \u7b2c1\u9875 \u7b2c1\u6761')"},
      {"a\nb", R"('a\nb \u7b2c1\u9875 \u7b2c1\u6761')"},
      {keyword, expected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keyword));
    const test::ChildResult csv = Run({"--csv", "--site", "1", c.keyword});
    ASSERT_EQ(csv.code, 0) << csv.err;
    const std::vector<std::string> fields = PythonLines(R"py(
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for record in csv.reader(f, strict=True):
        print(ascii(record[3]))
)py",
                                                        csv.out);
    ASSERT_EQ(fields.size(), 4u) << csv.out;
    EXPECT_EQ(fields[1], c.name);
  }
}

// ---------------------------------------------------------------- the command line

TEST_F(CliTest, EveryOptionFormIsRead) {
  struct Case {
    std::vector<std::string> args;
    const char* firstLine;  // hashes written <HASH>
  } const cases[] = {
      {{"--site", "2", "x"},
       "2\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html"},
      {{"--site=2", "x"},
       "2\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html"},
      {{"-s", "2", "x"},
       "2\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html"},
      {{"-s2", "x"},
       "2\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html"},
      {{"--si", "2", "x"},
       "2\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html"},
      // Options after the keyword.
      {{"x", "--site", "2"},
       "2\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html"},
      {{"--page=3", "x"}, "1\t3\t1\tx 第3页 第1条\t1.1 GB\t2026-12-01\thttp://engine1.example/"},
      {{"-p", "3", "x"}, "1\t3\t1\tx 第3页 第1条\t1.1 GB\t2026-12-01\thttp://engine1.example/"},
      {{"--pages=2", "--merge", "x"},
       "1\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine1.example/"},
      // Bundled short options: --json and --site 3.
      {{"-js3", "x"}, "{\"site\":3,\"page\":1,\"number\":1,\"name\":\"x 第1页 第1条\""},
      {{"-j", "-s", "3", "x"}, "{\"site\":3,\"page\":1,\"number\":1,\"name\":\"x 第1页 第1条\""},
      {{"--js", "--site=3", "x"}, "{\"site\":3,\"page\":1,\"number\":1,\"name\":\"x 第1页 第1条\""},
      {{"-t", "30", "--timeout=30", "--time", "30", "x"},
       "1\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://"},
      {{"-ms2", "x"},
       "2\t1\t1\tx 第1页 第1条\t1.1 "
       "GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html\tmagnet:"},
      {{"--mag", "-s2", "x"},
       "2\t1\t1\tx 第1页 第1条\t1.1 "
       "GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html\tmagnet:"},
      {{"--res", "-s2", "x"},
       "2\t1\t1\tx 第1页 第1条\t1.1 "
       "GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html\tmagnet:"},
      {{"--cs", "-s2", "x"},
       "site,page,number,name,size,size_bytes,date,link,detail_url,infohash\r"},
      {{"--un", "-s2", "x"},
       "2\t1\t1\tx 第1页 第1条\t1.1 "
       "GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html\tmagnet:"},
      // "--" ends the options: a keyword that starts with "-", or that is "detail".
      {{"--", "-x"}, "1\t1\t1\t-x 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine1.example/"},
      {{"-s", "3", "--", "detail"}, "3\t1\t1\tdetail 第1页 第1条\t1.1 GB\t2026-12-01\tmagnet:"},
      // detail after its options.
      {{"--site", "3", "detail", "magnet:?xt=urn:btih:AB"}, "magnet:?xt=urn:btih:AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const test::ChildResult result = Run(c.args);
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_THAT(Hashless(result.out), StartsWith(c.firstLine));
  }
}

TEST_F(CliTest, UsageErrorsSayWhatIsWrongInOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // the line after "trawler-cli: "
    std::vector<std::string> environment = {};
  } const cases[] = {
      {{}, "no KEYWORD given"},
      {{"detail", "--site", "1", "a", "b"}, "detail takes one LINK, not 2"},
      {{"detail", "--site", "1"}, "detail needs a LINK"},
      {{"detail", "http://x/"}, "no site has the host of http://x/: give --site N"},
      {{"detail", "detail/x.html"}, "no site has the host of detail/x.html: give --site N"},
      {{"detail", "http://engine2.example:81/detail/x.html"},
       "no site has the host of http://engine2.example:81/detail/x.html: give --site N"},
      {{"detail", "--site", "all", "http://x/"}, "detail takes one --site: 1, 2 or 3"},
      {{"detail", "-s1", "--json", "http://x/"},
       "detail takes only --site, --host, --timeout and --raw"},
      {{"--site", "4", "x"}, "--site takes 1, 2, 3 or all, not '4'"},
      {{"--site=", "x"}, "--site takes 1, 2, 3 or all, not ''"},
      {{"--page", "0", "x"}, "--page takes a whole number from 1 to 2147483647, not '0'"},
      {{"-p", "2x", "x"}, "--page takes a whole number from 1 to 2147483647, not '2x'"},
      {{"--pages", "101", "x"}, "--pages takes a whole number from 1 to 100, not '101'"},
      {{"--page", "2147483647", "--pages", "2", "x"},
       "--page and --pages go beyond page 2147483647"},
      {{"--timeout", "0", "x"},
       "--timeout takes a whole number of seconds from 1 to 3600, not '0'"},
      {{"--sort", "big", "x"}, "--sort takes size, date or name, not 'big'"},
      {{"--open", "0", "x"}, "--open takes the number of a hit (1 or more), not '0'"},
      {{"--open", "1", "--site", "all", "x"}, "--open needs one site and one page"},
      {{"--open", "1", "--pages", "2", "x"}, "--open needs one site and one page"},
      {{"--json", "--csv", "x"}, "--json and --csv exclude each other"},
      {{"--bogus", "x"}, "unknown option '--bogus'"},
      {{"-x", "x"}, "unknown option '-x'"},
      {{"--s", "1", "x"}, "option '--s' is ambiguous: --site, --sort"},
      {{"--json=yes", "x"}, "option '--json' takes no value"},
      {{"x", "--site"}, "option '--site' needs a value"},
      {{"x", "-s"}, "option '--site' needs a value"},
      {{"--host", "4=mirror.test", "x"},
       "--host: '4=mirror.test' is not N=NAME with N one of 1, 2, 3"},
      {{"--host", "mirror.test", "x"}, "--host: 'mirror.test' is not N=NAME with N one of 1, 2, 3"},
      {{"--host", "2=", "x"}, "--host: '2=': the host name is empty"},
      {{"--host", "2=-x", "x"}, "--host: '2=-x': a host name starts with a letter or digit"},
      {{"--host", "2=a/b", "x"},
       "--host: '2=a/b': a host name holds only letters, digits, '.', '-' and '_'"},
      {{"--host", "2=a:0", "x"}, "--host: '2=a:0': the port after ':' is a number from 1 to 65535"},
      {{"x"},
       "TRAWLER_HOSTS: '3' is not N=NAME with N one of 1, 2, 3",
       {"TRAWLER_HOSTS=1=a.test,3"}},
      {{"x"}, "TRAWLER_HOSTS: '' is not N=NAME with N one of 1, 2, 3", {"TRAWLER_HOSTS=1=a,,2=b"}},
      {{"detail", "--site", "2", "http://other.test/detail/x.html"},
       "the link is a URL of other.test, not of site 2 (engine2.example)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const test::ChildResult result = Run(c.args, c.environment);
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.err, "trawler-cli: " + std::string(c.error) + "\n" + kTryHelp);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_THAT(fixture_.Targets(), IsEmpty());
}

// A keyword that GBK cannot hold would be searched as something else: refused, naming the
// characters. What GBK holds passes unchanged.
TEST_F(CliTest, KeywordsThatGbkCannotHoldAreRefused) {
  struct Case {
    const char* keyword;
    const char* error;  // empty: searched, as this path segment
  } const cases[] = {
      {"🎬 film",
       "the keyword holds U+1F3AC (🎬), which GBK (the code page the sites are searched in) "
       "cannot hold: it would be searched as '? film'"},
      {"ไทย",
       "the keyword holds U+0E44 (ไ), U+0E17 (ท) and U+0E22 (ย), which GBK (the code page the "
       "sites are searched in) cannot hold: it would be searched as '?\?\?'"},
      {"한국어 abc",
       "the keyword holds U+D55C (한), U+AD6D (국) and U+C5B4 (어), which GBK (the code page "
       "the sites are searched in) cannot hold: it would be searched as '??? abc'"},
      {"a\xFF"
       "b\xC0\xAF",
       "the keyword is not valid UTF-8 (byte 0xFF at position 2, byte 0xC0 at position 4 and "
       "byte 0xAF at position 5): the sites would be searched for something else"},
      {"\xED\xA0\x80",  // an encoded surrogate
       "the keyword is not valid UTF-8 (byte 0xED at position 1, byte 0xA0 at position 2 and "
       "byte 0x80 at position 3): the sites would be searched for something else"},
      {"中文", "%E4%B8%AD%E6%96%87"},
      {"Ａｂ１", "%EF%BC%A1%EF%BD%82%EF%BC%91"},  // full-width ASCII
      {"αΩ", "%CE%B1%CE%A9"},                     // Greek is in GBK
      {"€ x", "%E2%82%AC%20%78"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    fixture_.Reset();
    const test::ChildResult result = Run({c.keyword});
    const std::string error = c.error;
    if (error.starts_with("%")) {
      EXPECT_EQ(result.code, 0) << result.err;
      EXPECT_THAT(fixture_.Targets(),
                  ElementsAre("http://engine1.example/search/" + error + "/currentPage/1"));
    } else {
      EXPECT_EQ(result.code, 2);
      EXPECT_EQ(result.err, "trawler-cli: " + error + "\n" + kTryHelp);
      EXPECT_THAT(fixture_.Targets(), IsEmpty());  // nothing was searched
    }
  }
}

TEST_F(CliTest, HelpAndVersionShowTheHostsInEffect) {
  const test::ChildResult help = Run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.out, StartsWith("usage: trawler-cli [OPTION]... KEYWORD...\n"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    const char* hosts;
  } const cases[] = {
      {{"--version"},
       {},
       "site 1: engine1.example (built in; a placeholder, not a real site)\n"
       "site 2: engine2.example (built in; a placeholder, not a real site)\n"
       "site 3: engine3.example (built in; a placeholder, not a real site)\n"},
      {{"-V", "--host", "3=three.test:8080", "--host=1=one.test"},
       {"TRAWLER_HOSTS=2=mirror.test,1=ignored.test"},
       "site 1: one.test (given at run time)\n"
       "site 2: mirror.test (given at run time)\n"
       "site 3: three.test:8080 (given at run time)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const test::ChildResult version = Run(c.args, c.environment);
    EXPECT_EQ(version.code, 0) << version.err;
    const std::size_t firstEnd = version.out.find('\n');
    EXPECT_THAT(version.out.substr(0, firstEnd),
                ::testing::MatchesRegex("trawler-cli [0-9]+\\.[0-9]+\\.[0-9]+"));
    EXPECT_EQ(version.out.substr(firstEnd + 1), c.hosts);
  }
}

// ---------------------------------------------------------------- results and failures

TEST_F(CliTest, ExitCodesAndDiagnostics) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> modes;  // per site: "mode" or "mode:delay_ms"
    int code;
    std::vector<std::string> diagnostics;  // each found in stderr
    std::vector<std::string> environment = {};
  } const cases[] = {
      {{"--site", "1", "x"}, {}, 0, {"site 1 page 1 (engine1.example): 3 hits\n"}},
      {{"--site", "2", "x"},
       {"normal", "foreign"},
       1,
       {"site 2 page 1 (engine2.example): no hits: the site answered 465 bytes without hits of "
        "the expected shape\n"}},
      // Nothing listens on port 1: the site cannot be reached.
      {{"x"},
       {},
       3,
       {"site 1 page 1 (engine1.example): could not search: could not connect"},
       {"http_proxy=http://127.0.0.1:1"}},
      // A failure on one site wins over hits on the others.
      {{"--site", "all", "x"},
       {"normal", "redirectfile", "normal"},
       3,
       {"site 1 page 1 (engine1.example): 3 hits\n",
        "site 2 page 1 (engine2.example): could not search: failed",
        "site 3 page 1 (engine3.example): 3 hits\n"}},
      // --timeout counts seconds: an answer after 300 ms is in time for 2.
      {{"--timeout", "2", "--site", "1", "x"},
       {"slow:300"},
       0,
       {"site 1 page 1 (engine1.example): 3 hits\n"}},
      // Hits whose detail pages hold no address: counted, not a failure.
      {{"--site", "1", "--magnet", "x"},
       {"nomarker"},
       0,
       {"site 1 page 1 (engine1.example): 3 hits, 3 without a download address (the detail "
        "page holds none)\n"}},
      // An HTTP 4xx answer is a failure, not "no hits".
      {{"--site", "1", "x"},
       {"badrequest"},
       3,
       {"site 1 page 1 (engine1.example): could not search: the server answered HTTP 400 for "
        "http://engine1.example"}},
      // With --magnet, detail pages that fail make the site count as failed.
      {{"--site", "2", "--magnet", "x"},
       {"normal", "detailerror"},
       3,
       {"site 2 page 1 (engine2.example): 3 hits, 3 without a download address (the server "
        "answered HTTP 500 for http://engine2.example"}},
      // A mirror the fixture does not know answers 404: the diagnostic names the host in
      // effect and the URL.
      {{"--site", "2", "--host", "2=gone.test", "x"},
       {},
       3,
       {"site 2 page 1 (gone.test): could not search: the server answered HTTP 404 for "
        "http://gone.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fixture_.Reset();
    for (std::size_t site = 0; site < c.modes.size(); ++site) {
      const std::string& mode = c.modes[site];
      const std::size_t colon = mode.find(':');
      fixture_.SetMode(static_cast<int>(site) + 1, mode.substr(0, colon), -1,
                       colon == std::string::npos ? -1 : std::stoi(mode.substr(colon + 1)));
    }
    const test::ChildResult result = Run(c.args, c.environment);
    EXPECT_EQ(result.code, c.code) << result.err;
    for (const std::string& diagnostic : c.diagnostics) {
      EXPECT_THAT(result.err, HasSubstr(diagnostic));
    }
  }
}

// The build's hosts are placeholders: when one cannot be resolved, the diagnostic says so
// and what to do.
TEST_F(CliTest, UnresolvablePlaceholderHostsAreExplained) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--site", "all", "x"},
        std::vector<std::string>{"detail", "--site", "2", "detail/x.html"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const test::ChildResult result = Run(args, {"http_proxy"});
    EXPECT_EQ(result.code, 3) << result.err;
    EXPECT_THAT(result.err, HasSubstr("could not resolve"));
    EXPECT_THAT(result.err,
                ::testing::MatchesRegex(
                    "(.*\n)?trawler-cli: engine[123]\\.example is a placeholder host of this "
                    "build, not a real site: start tools/fixture_sites\\.py and point http_proxy "
                    "at it \\(README: trawler-cli against the fixture sites\\), give a real host "
                    "with --host ([123])=NAME or TRAWLER_HOSTS, or build with "
                    "-DTRAWLER_SITE[123]_HOST=NAME\n(.*\n)?"));
    // Once per run.
    EXPECT_EQ(result.err.find("placeholder"), result.err.rfind("placeholder"));
  }
}

TEST_F(CliTest, DetailPrintsTheDownloadAddress) {
  const std::string hash(40, 'D');
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;
    const char* err;
  } const cases[] = {
      {{"detail", "--site", "1", "http://engine1.example/detail/" + hash + ".html"},
       0,
       "magnet:?xt=urn:btih:DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD\n",
       ""},
      // Site 2: the link as the page shows it, or the whole URL of the detail page.
      {{"detail", "--site", "2", "detail/" + hash + ".html"},
       0,
       "magnet:?xt=urn:btih:DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD\n",
       ""},
      {{"detail", "--site", "2", "http://engine2.example/detail/" + hash + ".html"},
       0,
       "magnet:?xt=urn:btih:DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD\n",
       ""},
      {{"detail", "--site", "2", "HTTP://Engine2.Example:80/detail/" + hash + ".html"},
       0,
       "magnet:?xt=urn:btih:DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD\n",
       ""},
      // Without --site: the site whose host the URL names, the port and case aside.
      {{"detail", "http://engine1.example/detail/" + hash + ".html"},
       0,
       "magnet:?xt=urn:btih:DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD\n",
       ""},
      {{"detail", "HTTP://Engine2.Example:80/detail/" + hash + ".html"},
       0,
       "magnet:?xt=urn:btih:DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD\n",
       ""},
      {{"detail", "--site", "2", "https://engine2.example/detail/" + hash + ".html"},
       0,
       "magnet:?xt=urn:btih:DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD\n",
       ""},
      // A host one character short is another host: refused.
      {{"detail", "--site", "2", "https://engine2.exampl/detail/" + hash + ".html"},
       2,
       "",
       "trawler-cli: the link is a URL of engine2.exampl, not of site 2 (engine2.example)\n"
       "Try 'trawler-cli --help' for more information.\n"},
      // Shorter than "http://": a link as the page shows it, looked up after the host.
      {{"detail", "--site", "2", "http:/"},
       3,
       "",
       "site 2 (engine2.example): could not fetch the detail page: the server answered HTTP "
       "404 for http://engine2.example:80/http:/\n"},
      {{"detail", "--site", "3", "magnet:?xt=urn:btih:" + hash},
       0,
       "magnet:?xt=urn:btih:DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD\n",
       ""},
      // A page that is not there: the diagnostic names the URL.
      {{"detail", "--site", "2", "detail/missing.html"},
       3,
       "",
       "site 2 (engine2.example): could not fetch the detail page: the server answered HTTP "
       "404 for http://engine2.example:80/detail/missing.html\n"},
      {{"detail", "--site", "1", "http://engine1.example/nothing"},
       3,
       "",
       "site 1 (engine1.example): could not fetch the detail page: the server answered HTTP "
       "404 for http://engine1.example:80/nothing\n"},
      {{"detail", "--site", "3", ""},
       1,
       "",
       "site 3 (engine3.example): no download address: the link is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const test::ChildResult result = Run(c.args);
    EXPECT_EQ(result.code, c.code) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  fixture_.SetMode(1, "nomarker");
  const test::ChildResult missing =
      Run({"detail", "--site", "1", "http://engine1.example/detail/" + hash + ".html"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, HasSubstr("site 1 (engine1.example): no download address: the detail "
                                     "page ("));
}

// ---------------------------------------------------------------- output that fails

TEST_F(CliTest, AFailedWriteEndsTheProgramWithExitCode4) {
  struct Case {
    std::vector<std::string> args;
    const char* stdoutPath;
    const char* err;  // all of stderr
  } const cases[] = {
      {{"--site", "1", "x"}, "/dev/full", "trawler-cli: write error: No space left on device\n"},
      {{"--json", "--site", "3", "x"},
       "/dev/full",
       "trawler-cli: write error: No space left on device\n"},
      {{"--csv", "--site", "3", "x"},
       "/dev/full",
       "trawler-cli: write error: No space left on device\n"},
      {{"detail", "--site", "3", "magnet:?x"},
       "/dev/full",
       "trawler-cli: write error: No space left on device\n"},
      {{"--help"}, "/dev/full", "trawler-cli: write error: No space left on device\n"},
      {{"--version"}, "/dev/full", "trawler-cli: write error: No space left on device\n"},
      {{"--site", "1", "x"}, "-", "trawler-cli: write error: Bad file descriptor\n"},
      {{"--help"}, "-", "trawler-cli: write error: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " > " + c.stdoutPath);
    const test::ChildResult result = Run(c.args, {}, c.stdoutPath);
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(result.err, c.err);
  }
}

// `| head -1`: the reader takes a line and goes. The program ends at once, quietly, with
// exit code 0 (the reader has what it wanted), whether it is writing a 20,000-hit page or
// waiting for slow sites.
TEST_F(CliTest, AReaderThatGoesEndsTheProgramAtOnceAndQuietly) {
  struct Case {
    int site1Hits;
    std::size_t linesRead;
  } const cases[] = {{20000, 1}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site1Hits);
    fixture_.Reset();
    fixture_.SetMode(1, "normal", c.site1Hits);
    // Sites 2 and 3 answer after 60 s: far beyond the guard below.
    fixture_.SetMode(2, "slow", -1, 60'000);
    fixture_.SetMode(3, "slow", -1, 60'000);
    test::ChildProcess child(test::TrawlerCliPath(), {"--site", "all", "x"},
                             {.environment = Environment()});
    for (std::size_t i = 0; i < c.linesRead; ++i) {
      const auto line = child.ReadLine(30s);
      ASSERT_TRUE(line.has_value());
      EXPECT_THAT(*line, StartsWith("1\t1\t" + std::to_string(i + 1) + "\tx 第1页"));
    }
    child.CloseStdout();
    const test::ChildResult result = child.Wait(20s);
    ASSERT_TRUE(result.ended) << "still running 20 s after its reader went";
    EXPECT_EQ(result.code, 0);
    EXPECT_THAT(result.err, Not(HasSubstr("write error")));
  }
}

// In this process, where the bytes handed to stdout can be counted: after the reader has
// gone, the rest of a 20,000-hit page is not even formatted.
TEST_F(CliTest, NothingMoreIsFormattedOnceTheReaderHasGone) {
  ASSERT_TRUE(InitTransport());
  fixture_.UseAsHttpProxy();
  fixture_.SetMode(1, "normal", 20000);
  const std::vector<std::string> args = {"--site", "1", "x"};
  StringChannel whole;
  StringChannel err;
  ASSERT_EQ(RunCli(args, whole, err), 0) << err.text();
  ASSERT_GT(whole.text().size(), 2'000'000u);
  // A pipe that takes its first 4 KiB and then has no reader.
  StringChannel cut(4096, EPIPE);
  StringChannel cutErr;
  EXPECT_EQ(RunCli(args, cut, cutErr), 0);
  EXPECT_EQ(cutErr.text(), "");
  EXPECT_EQ(cut.text(), whole.text().substr(0, 4096));
  EXPECT_LT(cut.offered(), 200'000u) << "formatted on after the failed write";
}

// While searches run, a terminal on stderr shows how far they are, on one line that gives
// way to everything else; anything else gets no such line.
TEST_F(CliTest, AProgressLineOnlyOnATerminal) {
  ASSERT_TRUE(InitTransport());
  fixture_.UseAsHttpProxy();
  fixture_.SetMode(1, "slow", -1, 400);
  const std::vector<std::string> args = {"--site", "1", "x"};
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    StringChannel out;
    StringChannel err;
    CliEnvironment environment;
    environment.stderrIsTerminal = terminal;
    EXPECT_EQ(RunCli(args, out, err, environment), 0);
    EXPECT_EQ(Lines(out.text()).size(), 3u);
    EXPECT_EQ(err.text(),
              std::string(terminal ? "\r\033[Ktrawler-cli: 0 of 1 search done\r\033[K" : "") +
                  "site 1 page 1 (engine1.example): 3 hits\n");
  }
}

// ---------------------------------------------------------------- several searches

TEST_F(CliTest, PagesAreSearchesOfTheirOwn) {
  const test::ChildResult result = Run({"--site", "all", "--page", "2", "--pages", "3", "x"});
  EXPECT_EQ(result.code, 0) << result.err;
  // Nine blocks, each with its own page: site, page, number and name of every hit.
  std::vector<std::string> hits;
  for (const std::string& line : Lines(result.out)) {
    const std::vector<std::string> fields = Fields(line);
    ASSERT_EQ(fields.size(), 7u) << line;
    hits.push_back(fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3]);
  }
  std::vector<std::string> expected;
  for (const std::string site : {"1", "2", "3"}) {
    for (const std::string page : {"2", "3", "4"}) {
      for (const std::string number : {"1", "2", "3"}) {
        expected.push_back(site + " " + page + " " + number + " x 第" + page + "页 第" + number +
                           "条");
      }
    }
  }
  EXPECT_EQ(Sorted(hits), expected);
  for (const char* site : {"1", "2", "3"}) {
    for (const char* page : {"2", "3", "4"}) {
      EXPECT_THAT(result.err, HasSubstr(std::string("site ") + site + " page " + page + " (engine" +
                                        site + ".example): 3 hits\n"));
    }
  }
  // The fixture saw each page asked for once per site.
  std::vector<std::string> pages;
  for (const std::string& target : fixture_.Targets()) {
    if (target.find("/search/%78/") != std::string::npos ||
        target.find("/0.html") != std::string::npos) {
      pages.push_back(std::regex_replace(target, std::regex("/search/[0-9a-f]{8}/"), "/search/S/"));
    }
  }
  EXPECT_EQ(
      Sorted(pages),
      Sorted({"http://engine1.example/search/%78/currentPage/2",
              "http://engine1.example/search/%78/currentPage/3",
              "http://engine1.example/search/%78/currentPage/4",
              "http://engine2.example/search/%78/2", "http://engine2.example/search/%78/3",
              "http://engine2.example/search/%78/4", "http://engine3.example/search/S/2/0.html",
              "http://engine3.example/search/S/3/0.html",
              "http://engine3.example/search/S/4/0.html"}));
}

// Site 1's hits are printed while site 2 is still silent.
TEST_F(CliTest, EachBlockIsPrintedAsSoonAsItIsComplete) {
  fixture_.SetMode(2, "silent");
  test::ChildProcess child(test::TrawlerCliPath(), {"--site", "all", "--timeout", "60", "x"},
                           {.environment = Environment()});
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i) {
    const auto line = child.ReadLine(30s);
    ASSERT_TRUE(line.has_value()) << "after " << i << " lines";
    const std::vector<std::string> fields = Fields(*line);
    lines.push_back(fields.at(0) + "\t" + fields.at(2));
  }
  EXPECT_TRUE(child.Running());
  EXPECT_EQ(Sorted(lines), Sorted({"1\t1", "1\t2", "1\t3", "3\t1", "3\t2", "3\t3"}));
  // Each block's line on stderr came when it ended; site 2's has not.
  const test::ChildResult result = child.Wait(1s);
  EXPECT_FALSE(result.ended);
  EXPECT_THAT(result.err, HasSubstr("site 1 page 1 (engine1.example): 3 hits\n"));
  EXPECT_THAT(result.err, HasSubstr("site 3 page 1 (engine3.example): 3 hits\n"));
  EXPECT_THAT(result.err, Not(HasSubstr("site 2")));
}

// --magnet fetches each address as `detail` (a click) would, never more than four detail
// pages of one site at a time.
TEST_F(CliTest, MagnetResolvesEveryHitAtMostFourRequestsPerSite) {
  for (const int site : {1, 2}) fixture_.SetMode(site, "slow", 12, 100);
  const test::ChildResult result = Run({"--site", "all", "--magnet", "--json", "x"});
  EXPECT_EQ(result.code, 0) << result.err;
  const auto lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 27u) << result.out;
  for (const test::SiteConcurrency& site : fixture_.Concurrency()) {
    SCOPED_TRACE(site.site);
    EXPECT_LE(site.requests, 4);
    EXPECT_LE(site.detailPages, 4);
    if (site.site == 1 || site.site == 2) {
      EXPECT_GE(site.detailPages, 2) << "one at a time";
    }
  }
  // For a few hits of each site, the address is what `detail` gives for its link.
  const std::regex fields(R"re("site":([123]),.*"link":"([^"]*)".*"address":"([^"]*)")re");
  int checked = 0;
  for (std::size_t i = 0; i < lines.size(); i += 5) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines[i], match, fields)) << lines[i];
    const test::ChildResult detail = Run({"detail", "--site", match[1].str(), match[2].str()});
    EXPECT_EQ(detail.out, match[3].str() + "\n") << lines[i];
    EXPECT_THAT(detail.out, StartsWith("magnet:?xt=urn:btih:"));
    ++checked;
  }
  EXPECT_EQ(checked, 6);
}

TEST_F(CliTest, SortsEachBlockOrMergesAll) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> order;  // site, page and number of each line, in order
  } const cases[] = {
      {{"--sort", "size", "x"}, {"1 1 3", "1 1 2", "1 1 1"}},
      {{"--sort", "date", "x"}, {"1 1 3", "1 1 2", "1 1 1"}},
      {{"--sort", "name", "--site", "3", "x"}, {"3 1 1", "3 1 2", "3 1 3"}},
      // Merged: every hit once, at the end; equal sizes in the order of site, page, number.
      {{"--merge", "--sort", "size", "--site", "all", "--pages", "2", "x"},
       {"1 1 3", "1 2 3", "2 1 3", "2 2 3", "3 1 3", "3 2 3", "1 1 2", "1 2 2", "2 1 2", "2 2 2",
        "3 1 2", "3 2 2", "1 1 1", "1 2 1", "2 1 1", "2 2 1", "3 1 1", "3 2 1"}},
      {{"--merge", "--site", "all", "x"},
       {"1 1 1", "1 1 2", "1 1 3", "2 1 1", "2 1 2", "2 1 3", "3 1 1", "3 1 2", "3 1 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::ChildResult result = Run(args);
    EXPECT_EQ(result.code, 0) << result.err;
    std::vector<std::string> order;
    const std::regex place(R"re(^\{"site":(\d),"page":(\d),"number":(\d),)re");
    for (const std::string& line : Lines(result.out)) {
      std::smatch match;
      ASSERT_TRUE(std::regex_search(line, match, place)) << line;
      order.push_back(match[1].str() + " " + match[2].str() + " " + match[3].str());
    }
    EXPECT_EQ(order, c.order);
  }
}

// --unique: a torrent that several sites (or pages) list is printed once, by its info-hash;
// it fetches the addresses as --magnet does.
TEST_F(CliTest, UniquePrintsEachInfoHashOnce) {
  for (const int site : {1, 2, 3}) fixture_.SetMode(site, "samehash");
  const std::regex place(
      R"re(^\{"site":(\d),"page":(\d),"number":(\d),.*"infohash":"([0-9a-f]{40})"\}$)re");
  const auto places = [&place](const std::string& out, std::set<std::string>* hashes) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(out)) {
      std::smatch match;
      EXPECT_TRUE(std::regex_search(line, match, place)) << line;
      found.push_back(match[1].str() + " " + match[2].str() + " " + match[3].str());
      if (hashes != nullptr) hashes->insert(match[4].str());
    }
    return found;
  };
  // Merged: the copy of the earliest site and page is the one kept.
  const test::ChildResult merged =
      Run({"--site", "all", "--pages", "2", "--unique", "--merge", "--json", "x"});
  EXPECT_EQ(merged.code, 0) << merged.err;
  EXPECT_EQ(places(merged.out, nullptr),
            (std::vector<std::string>{"1 1 1", "1 1 2", "1 1 3", "1 2 1", "1 2 2", "1 2 3"}));
  EXPECT_THAT(merged.err,
              HasSubstr("trawler-cli: --unique left out 12 hits whose info-hash was printed "
                        "before\n"));
  // As the blocks come: whichever site's copy comes first, each info-hash once.
  std::set<std::string> hashes;
  const test::ChildResult streamed = Run({"--site", "all", "--unique", "--json", "x"});
  EXPECT_EQ(streamed.code, 0) << streamed.err;
  EXPECT_EQ(places(streamed.out, &hashes).size(), 3u) << streamed.out;
  EXPECT_EQ(hashes.size(), 3u);
  // Without it, every copy.
  EXPECT_EQ(Lines(Run({"--site", "all", "--magnet", "x"}).out).size(), 9u);
  // Hits whose address (and so info-hash) could not be had are all printed; the TSV lines
  // carry the address as with --magnet.
  fixture_.SetMode(2, "nomarker");
  const test::ChildResult noAddress = Run({"--site", "2", "--unique", "x"});
  EXPECT_EQ(noAddress.code, 0) << noAddress.err;
  EXPECT_EQ(
      Lines(Hashless(noAddress.out)),
      (std::vector<std::string>{
          "2\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html\t",
          "2\t1\t2\tx 第1页 第2条\t1.2 GB\t2026-12-02\thttp://engine2.example/detail/<HASH>.html\t",
          "2\t1\t3\tx 第1页 第3条\t1.3 "
          "GB\t2026-12-03\thttp://engine2.example/detail/<HASH>.html\t"}));
  EXPECT_THAT(noAddress.err, Not(HasSubstr("--unique left out")));
}

TEST_F(CliTest, OpenHandsTheAddressToTheDesktop) {
  // A stand-in for xdg-open, first on PATH, that records its arguments, talks on its stdout
  // and stderr, and exits with the status in the file `status` beside it.
  const std::string bin = ::testing::TempDir() + "/xdg_" + std::to_string(getpid());
  ::mkdir(bin.c_str(), 0700);
  const std::string record = bin + "/opened";
  std::ofstream(bin + "/xdg-open")
      << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record
      << "'\necho xdg-open-out\necho xdg-open-err >&2\nexit $(cat '" << bin << "/status')\n";
  ::chmod((bin + "/xdg-open").c_str(), 0700);
  const std::string path = "PATH=" + bin + ":/usr/bin:/bin";
  struct Case {
    std::vector<std::string> args;
    const char* status;
    const char* nomarkerSite;
    int code;
    const char* err;  // found in stderr
    bool opened;      // the stand-in ran, with hit 2's address
  } const cases[] = {
      {{"--site", "3", "--open", "2", "x"},
       "0",
       "",
       0,
       "site 3 page 1 (engine3.example): opened hit 2 with xdg-open\n",
       true},
      // Sites 1 and 2: the address behind the detail page, as a click would fetch it.
      {{"--site", "1", "--open", "2", "x"},
       "0",
       "",
       0,
       "site 1 page 1 (engine1.example): opened hit 2 with xdg-open\n",
       true},
      {{"--site", "2", "--magnet", "--open=2", "x"},
       "0",
       "",
       0,
       "site 2 page 1 (engine2.example): opened hit 2 with xdg-open\n",
       true},
      {{"--site", "2", "--open", "2", "x"},
       "4",
       "",
       3,
       "site 2 page 1 (engine2.example): cannot open hit 2: xdg-open exited with status 4\n",
       true},
      // A hit that the page does not have: a usage error.
      {{"--site", "3", "--open", "5", "x"},
       "0",
       "",
       2,
       "site 3 page 1 (engine3.example): cannot open hit 5: the page has 3 hits\n",
       false},
      {{"--site", "1", "--open", "2", "x"},
       "0",
       "1",
       3,
       "site 1 page 1 (engine1.example): cannot open hit 2: no download address (the detail "
       "page holds none)\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fixture_.Reset();
    if (*c.nomarkerSite != '\0') fixture_.SetMode(std::stoi(c.nomarkerSite), "nomarker");
    std::ofstream(bin + "/status") << c.status << "\n";
    ::unlink(record.c_str());
    const test::ChildResult result = Run(c.args, {path});
    EXPECT_EQ(result.code, c.code) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.err));
    std::ifstream opened(record);
    EXPECT_EQ(opened.good(), c.opened);
    if (!c.opened) continue;
    // stdout holds the hits alone: what xdg-open says goes to stderr.
    EXPECT_EQ(Lines(result.out).size(), 3u) << result.out;
    EXPECT_THAT(result.out, Not(HasSubstr("xdg-open")));
    EXPECT_THAT(result.err, HasSubstr("xdg-open-out\n"));
    EXPECT_THAT(result.err, HasSubstr("xdg-open-err\n"));
    // The one argument is hit 2's download address, as `detail` gives it.
    std::string argument;
    std::getline(opened, argument);
    const std::vector<std::string> fields = Fields(Lines(result.out).at(1));
    const test::ChildResult detail = Run({"detail", "--site", c.args[1], fields.at(6)});
    EXPECT_EQ(argument + "\n", detail.out);
    EXPECT_THAT(argument, StartsWith("magnet:?xt=urn:btih:"));
    EXPECT_FALSE(opened >> argument) << "more than one argument";
  }
  // The detail request of --open ends after --timeout seconds, as every other request.
  fixture_.Reset();
  fixture_.SetMode(1, "detailsilent");
  const test::ChildResult silent =
      Run({"--site", "1", "--timeout", "1", "--open", "1", "x"}, {path});
  EXPECT_EQ(silent.code, 3);
  // The stall and the whole request end at the same second: either may say so.
  EXPECT_THAT(silent.err, HasSubstr("cannot open hit 1: no download address (timed out ("));
  EXPECT_THAT(silent.err, HasSubstr(") for http://engine1.example:80/detail/"));
  // No xdg-open at all.
  const test::ChildResult missing = Run({"--site", "3", "--open", "1", "x"}, {"PATH=/nonexistent"});
  EXPECT_EQ(missing.code, 3);
  EXPECT_THAT(missing.err, HasSubstr("cannot open hit 1: xdg-open was not found on PATH\n"));
}

// --host and TRAWLER_HOSTS: the fixture answers for a mirror's name. Searches, detail pages
// and addresses all go to the mirror.
TEST_F(CliTest, HostsCanBeGivenAtRunTime) {
  fixture_.AddHostAlias("mirror.test", 2);
  fixture_.AddHostAlias("one.test", 1);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::vector<std::string> targets;  // what the fixture was asked, hashes as <HASH>
  } const cases[] = {
      {{"--host", "2=mirror.test", "--site", "2", "x"}, {}, {"http://mirror.test/search/%78/1"}},
      {{"--site", "2", "x"}, {"TRAWLER_HOSTS=2=mirror.test"}, {"http://mirror.test/search/%78/1"}},
      // --host wins over TRAWLER_HOSTS.
      {{"--site=2", "--host=2=mirror.test", "x"},
       {"TRAWLER_HOSTS=2=gone.test"},
       {"http://mirror.test/search/%78/1"}},
      {{"--site", "2", "--magnet", "--host", "2=mirror.test", "x"},
       {},
       {"http://mirror.test/search/%78/1", "http://mirror.test/detail/<HASH>.html",
        "http://mirror.test/detail/<HASH>.html", "http://mirror.test/detail/<HASH>.html"}},
      {{"--site", "2", "--open", "1", "--host", "2=mirror.test", "x"},
       {"PATH=/nonexistent"},
       {"http://mirror.test/search/%78/1", "http://mirror.test/detail/<HASH>.html"}},
      {{"--site", "1", "--open", "1", "x"},
       {"TRAWLER_HOSTS=1=one.test", "PATH=/nonexistent"},
       {"http://one.test/search/%78/currentPage/1", "http://one.test/detail/<HASH>.html"}},
      {{"detail", "--site", "2", "--host", "2=mirror.test",
        "http://mirror.test/detail/" + std::string(40, 'E') + ".html"},
       {},
       {"http://mirror.test/detail/<HASH>.html"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fixture_.Reset();
    fixture_.AddHostAlias("mirror.test", 2);
    fixture_.AddHostAlias("one.test", 1);
    const test::ChildResult result = Run(c.args, c.environment);
    EXPECT_THAT(result.out, Not(IsEmpty())) << result.err;
    std::vector<std::string> targets;
    for (const std::string& target : fixture_.Targets()) targets.push_back(Hashless(target));
    EXPECT_EQ(targets, c.targets);
  }
}

}  // namespace
}  // namespace trawler
