// Sites in files, as trawler-cli's user meets them: `trawler-cli sites`, a mended site 1 that
// moved to a new host with a new row layout, a fourth site added by a file, and mirrors
// (a dead host skipped, a 404 final, https with the test CA). The real binary, run as a
// child process against the fixture sites, with site folders of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fixture_site_files.h"
#include "tests/support/fixture_sites.h"

namespace trawler {
namespace {

using test::kFourthSite;
using test::kMendedSite1;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Run waits this long for the child; a run still going at that point fails the ended check.
constexpr auto kHangGuard = 120s;

// Every run of 40 uppercase hex digits becomes <HASH>, so expected output need not know the
// fixture's info hashes. Lowercase hex is left as it is.
std::string Hashless(const std::string& text) {
  static const std::regex hash("[0-9A-F]{40}");
  return std::regex_replace(text, hash, "<HASH>");
}

// Each test gets a fresh set of fixture sites with TLS on and its own temporary folder as the
// sites directory. TearDown removes that folder with all it holds and ignores errors.
class SitesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp stops the test before any child is started against a fixture that failed
    // to come up.
    ASSERT_TRUE(fixture_.ok());
    std::string name =
        (std::filesystem::temp_directory_path() / "trawler-cli-sites-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside name's own buffer, so name holds the created path
    // afterwards.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  // Binary mode writes the text byte for byte. The temporary stream is closed at the end of the
  // statement, so the file is complete before any child reads it.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // trawler-cli with the test's folder as TRAWLER_SITES_DIR and no other site folder.
  test::ChildResult Run(const std::vector<std::string>& args,
                        const std::vector<std::string>& more = {}) {
    // XDG_DATA_DIRS and XDG_CONFIG_HOME point at a path that does not exist, so TRAWLER_SITES_DIR
    // is the only place site files can come from.
    std::vector<std::string> environment = {"http_proxy=" + fixture_.ProxyUrl(),
                                            "no_proxy",
                                            "NO_PROXY",
                                            "https_proxy",
                                            "HTTPS_PROXY",
                                            "TRAWLER_HOSTS",
                                            "XDG_DATA_DIRS=/nonexistent",
                                            "XDG_CONFIG_HOME=/nonexistent",
                                            "TRAWLER_SITES_DIR=" + folder_};
    // `more` goes last, so a test can add a variable such as TRAWLER_CA_FILE.
    environment.insert(environment.end(), more.begin(), more.end());
    test::ChildProcess child(test::TrawlerCliPath(), args, {.environment = environment});
    test::ChildResult result = child.Wait(kHangGuard);
    // Hangs and crashes are checked here for every run; the exit code is left to each test.
    EXPECT_TRUE(result.ended) << "still running at the hang guard";
    EXPECT_FALSE(result.signalled) << "crashed";
    return result;
  }

  // TLS is on so the fixture also offers the trusted and untrusted https ports used by the mirror
  // test.
  test::FixtureSites fixture_{{.tls = true}};
  std::string folder_;
};

// With no files, each site is listed as id, name, hosts and origin, separated by tabs, with "built
// in" as the origin.
TEST_F(SitesTest, ListsTheSitesInEffectAndTheInvalidFiles) {
  const test::ChildResult builtIn = Run({"sites"});
  EXPECT_EQ(builtIn.code, 0) << builtIn.err;
  EXPECT_EQ(builtIn.out,
            "1\t搜索引擎1\tengine1.example\tbuilt in\n"
            "2\t搜索引擎2\tengine2.example\tbuilt in\n"
            "3\t搜索引擎3\tengine3.example\tbuilt in\n");

  // 4.toml adds site 4 and 1.toml replaces site 1, which lists both hosts and the file as its
  // origin. 3.toml lacks name, so site 3 stays built in and the file appears on an "invalid" line.
  // An invalid file makes the exit code 2 even though the list is printed.
  const std::string four = Write("4.toml", kFourthSite);
  const std::string one = Write("1.toml", kMendedSite1);
  const std::string bad = Write("3.toml", "format = 1\nid = 3\nhost = ['x']\n");
  const test::ChildResult list = Run({"sites"});
  EXPECT_EQ(list.code, 2) << "an invalid file";
  EXPECT_EQ(list.out, "1\t搜索引擎1\tengine1.example, new.engine1.example\t" + one +
                          "\n"
                          "2\t搜索引擎2\tengine2.example\tbuilt in\n"
                          "3\t搜索引擎3\tengine3.example\tbuilt in\n"
                          "4\t搜索引擎4\tengine4.example\t" +
                          four + "\ninvalid\t" + bad + ":1:1: missing key 'name'\n");
  // The JSON form ends with the site array, then an "invalid" array of file and problem pairs, and
  // carries the same exit code.
  const test::ChildResult json = Run({"sites", "--json"});
  EXPECT_EQ(json.code, 2);
  EXPECT_THAT(json.out, HasSubstr("{\"id\": 4, \"name\": \"搜索引擎4\", \"hosts\": "
                                  "[\"engine4.example\"], \"origin\": \"" +
                                  four + "\"}], \"invalid\": [{\"file\": \"" + bad +
                                  "\", \"problem\": \"" + bad + ":1:1: missing key 'name'\"}]}\n"));

  // Every run that uses the sites says what is wrong, and still works.
  const test::ChildResult search = Run({"--site", "3", "abc"});
  // A search still ends with code 0. Its stderr names every problem of the bad file with line and
  // column, including the unknown key 'host' at 3:1 that the listing left out.
  EXPECT_EQ(search.code, 0);
  EXPECT_THAT(search.err, HasSubstr(bad + ":1:1: missing key 'name'\n"));
  EXPECT_THAT(search.err, HasSubstr(bad + ":3:1: unknown key 'host'\n"));
}

TEST_F(SitesTest, ShowAndCheck) {
  // --show prints a site as file text. Saving it as 2.toml and checking it shows the printed form
  // reads back as a valid site 2.
  const test::ChildResult show = Run({"sites", "--show", "2"});
  EXPECT_EQ(show.code, 0) << show.err;
  const std::string shown = Write("2.toml", show.out);
  const test::ChildResult check = Run({"sites", "--check", shown});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(check.err, shown + ": valid: site 2 (搜索引擎2)\n");

  // An unknown id gives code 2 and a message naming the ids that exist.
  const test::ChildResult none = Run({"sites", "--show", "9"});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err, "trawler-cli: sites: there is no site 9 (the sites are 1, 2, 3)\n");

  // A saved page of the new layout: the mended pattern finds its hits; the built-in one none.
  const std::string old = Write("old.toml", Run({"sites", "--show", "1"}).out);
  const std::string page = Write(
      "saved.html",
      "<ul><li class=\"hit\"><h3><a href=\"http://n.test/detail/A.html\">名字 &amp; 一</a></h3>"
      "<em class=\"size\">1.5 GB</em> <em class=\"date\">2026-01-02</em></li>\n"
      "<li class=\"hit\"><h3><a href=\"http://n.test/detail/B.html\">Two</a></h3>"
      "<em class=\"size\">2 MB</em> <em class=\"date\">2026-01-03</em></li></ul>\n");
  const std::string mended = Write("1.toml", kMendedSite1);
  // --check with --page applies the file's pattern to a saved page and prints hits in the search
  // output form: site, page, index, name, size, date and link, then an empty magnet column. &amp;
  // comes out decoded as &.
  const test::ChildResult hits = Run({"sites", "--check", mended, "--page", page});
  EXPECT_EQ(hits.code, 0) << hits.err;
  EXPECT_EQ(hits.out,
            "1\t1\t1\t名字 & 一\t1.5 GB\t2026-01-02\thttp://n.test/detail/A.html\t\n"
            "1\t1\t2\tTwo\t2 MB\t2026-01-03\thttp://n.test/detail/B.html\t\n");
  // The built-in site 1 pattern matches none of the new rows, which gives code 1 and no output.
  const test::ChildResult noHits = Run({"sites", "--check", old, "--page", page});
  EXPECT_EQ(noHits.code, 1);
  EXPECT_EQ(noHits.out, "");

  const std::string broken = Write("broken.toml", "format = 1\nid = 1\npattern = 'a(b'\n");
  const test::ChildResult invalid = Run({"sites", "--check", broken});
  EXPECT_EQ(invalid.code, 2);
  EXPECT_THAT(invalid.err, HasSubstr(broken + ":3:11: 'pattern' does not compile at offset 3: "
                                              "missing closing parenthesis\n"));
}

TEST_F(SitesTest, AMendedSiteFindsItsHitsAtItsNewHost) {
  // Site 1 moved: its old host is dead, the new one writes its rows anew.
  fixture_.SetMode(1, "down");
  // With only the dead built-in host, nothing is found and the code is 3.
  const test::ChildResult before = Run({"--site", "1", "abc"});
  EXPECT_EQ(before.code, 3) << "the built-in row finds nothing";

  Write("1.toml", kMendedSite1);
  // Reset clears what the fixture recorded, so the down mode is set again after it.
  fixture_.Reset();
  fixture_.SetMode(1, "down");
  const test::ChildResult after = Run({"--site", "1", "--magnet", "abc"});
  EXPECT_EQ(after.code, 0) << after.err;
  // Hashless masks both the detail page names and the magnet hashes, which differ between hits.
  EXPECT_EQ(Hashless(after.out),
            "1\t1\t1\tabc 第1页 第1条\t1.1 "
            "GB\t2026-12-01\thttp://new.engine1.example/detail/<HASH>.html\t"
            "magnet:?xt=urn:btih:<HASH>\n"
            "1\t1\t2\tabc 第1页 第2条\t1.2 "
            "GB\t2026-12-02\thttp://new.engine1.example/detail/<HASH>.html\t"
            "magnet:?xt=urn:btih:<HASH>\n"
            "1\t1\t3\tabc 第1页 第3条\t1.3 "
            "GB\t2026-12-03\thttp://new.engine1.example/detail/<HASH>.html\t"
            "magnet:?xt=urn:btih:<HASH>\n");
  // Both hosts are named: the one skipped, and why, and the one that served.
  EXPECT_THAT(after.err, HasSubstr("site 1 page 1 (engine1.example): skipped: "));
  // The dead host's line gives a reason after "skipped: ", and the exact reason is not checked.
  EXPECT_THAT(after.err, HasSubstr("site 1 page 1 (new.engine1.example): 3 hits\n"));
  // The search asked the old host once and then the new one; the details went to the new.
  const std::vector<std::string> targets = fixture_.Targets();
  ASSERT_EQ(targets.size(), 5u);
  // The keyword is percent-encoded byte by byte, so abc becomes %61%62%63.
  EXPECT_EQ(targets[0], "http://engine1.example/search/%61%62%63/currentPage/1");
  EXPECT_EQ(targets[1], "http://new.engine1.example/search/%61%62%63/currentPage/1");
  for (std::size_t i = 2; i < targets.size(); ++i) {
    EXPECT_THAT(targets[i], ::testing::StartsWith("http://new.engine1.example/detail/"));
  }
}

// A site added only by a file is searched by id, is included in --site all, and appears in the
// --help text.
TEST_F(SitesTest, AFourthSiteIsSearchedLikeTheOthers) {
  Write("4.toml", kFourthSite);
  const test::ChildResult four = Run({"--site", "4", "--magnet", "abc"});
  EXPECT_EQ(four.code, 0) << four.err;
  EXPECT_THAT(Hashless(four.out), HasSubstr("4\t1\t1\tabc 第1页 第1条\t1.1 GB\t2026-12-01\t"
                                            "http://engine4.example/detail/<HASH>.html\t"
                                            "magnet:?xt=urn:btih:<HASH>\n"));
  EXPECT_THAT(four.err, HasSubstr("site 4 page 1 (engine4.example): 3 hits\n"));

  const test::ChildResult all = Run({"--site", "all", "--json", "abc"});
  EXPECT_EQ(all.code, 0) << all.err;
  // Each JSON record begins with {"site":N, so this finds at least one hit per site.
  for (const char* site : {"1", "2", "3", "4"}) {
    EXPECT_THAT(all.out, HasSubstr("{\"site\":" + std::string(site) + ",")) << site;
  }
  const test::ChildResult help = Run({"--help"});
  EXPECT_THAT(help.out, HasSubstr("site 1, 2, 3 or 4 (default 1)"));
}

TEST_F(SitesTest, MirrorsFallBackOnlyWhenAHostGivesNoAnswer) {
  // A 404 is the site's answer: the second host is not asked.
  Write("2.toml",
        "format = 1\nid = 2\nname = 'Two'\nhosts = ['gone.test', 'engine2.example']\n"
        "request = 'one-page'\nsearch = '/search/{keyword}/{page}'\n"
        "pattern = '<td class=\"name\">(.*?)</td>'\n"
        "columns = { name = 1, size = 1, date = 1, link = 1 }\n"
        "detail = 'link-is-address'\n");
  // The first host answers 404. That is final, so the code is 3 and no "skipped" line appears.
  const test::ChildResult notFound = Run({"--site", "2", "abc"});
  EXPECT_EQ(notFound.code, 3);
  EXPECT_THAT(notFound.err, HasSubstr("site 2 page 1 (gone.test): could not search: the server "
                                      "answered HTTP 404 for http://gone.test"));
  EXPECT_THAT(notFound.err, Not(HasSubstr("skipped")));
  // Exactly one request was made, built from the file's search template with the keyword and page
  // 1.
  EXPECT_EQ(fixture_.Targets(), std::vector<std::string>{"http://gone.test/search/%61%62%63/1"});

  // https: the host whose certificate nobody trusts is refused and skipped; the next, signed
  // by the CA that TRAWLER_CA_FILE names, serves.
  fixture_.Reset();
  // Requests to localhost are now served as site 1, so both https hosts below reach site 1's
  // pages.
  fixture_.AddHostAlias("localhost", 1);
  std::string one = kMendedSite1;
  const std::string hosts = "'engine1.example', 'new.engine1.example'";
  // The two hosts of the mended site become https on localhost: first the port whose certificate
  // is untrusted, then the port signed by the test CA.
  one.replace(one.find(hosts), hosts.size(),
              "'https://localhost:" + std::to_string(fixture_.untrustedTlsPort()) +
                  "', 'https://localhost:" + std::to_string(fixture_.tlsPort()) + "'");
  // Everything from "pattern = " up to the columns line is swapped for a pattern whose groups come
  // in name, size, date and link order.
  one.replace(one.find("pattern = "), one.find("columns = ") - one.find("pattern = "),
              "pattern = ' title=\"(.*?)\" target=\".*?<td class=\"files-size\">(.*?)</td> <td "
              "class=\"convert-date\">(.*?)</td> <td class=\"action\"><a href=\"(.*?)\"'\n");
  // 38 is the length of the old mapping text, so only that text is replaced by the mapping that
  // fits the new group order.
  one.replace(one.find("name = 2, size = 3, date = 4, link = 1"), 38,
              "name = 1, size = 2, date = 3, link = 4");
  Write("1.toml", one);
  // TRAWLER_CA_FILE supplies the CA that makes the second port trusted. --timeout 20 bounds each
  // attempt.
  const test::ChildResult tls =
      Run({"--site", "1", "--timeout", "20", "abc"}, {"TRAWLER_CA_FILE=" + fixture_.caFile()});
  EXPECT_EQ(tls.code, 0) << tls.err;
  EXPECT_THAT(tls.out, HasSubstr("\tabc 第1页 第3条\t1.3 GB\t"));
  // The untrusted host is named as skipped and the trusted one as serving three hits.
  EXPECT_THAT(tls.err, HasSubstr("site 1 page 1 (https://localhost:" +
                                 std::to_string(fixture_.untrustedTlsPort()) + "): skipped: "));
  EXPECT_THAT(tls.err, HasSubstr("site 1 page 1 (https://localhost:" +
                                 std::to_string(fixture_.tlsPort()) + "): 3 hits\n"));
}

}  // namespace
}  // namespace trawler
