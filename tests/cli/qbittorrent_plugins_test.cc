// The qBittorrent plugins that trawler-cli writes: one per site, the site's values as Python
// literals that no caption or path can break out of, and the files on disk.
#include "cli/qbittorrent_plugins.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "search/site_table.h"
#include "tests/support/child_process.h"
#include "text/code_page.h"

namespace trawler {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// PythonString must give exactly the literal in the table, always in double quotes. A quote or
// backslash gets a backslash in front. Bytes 0x01 to 0x1f and 0x7f become \xNN, so a newline is
// written \x0a and not \n. UTF-8 text and single quotes pass through unchanged.
TEST(QbittorrentPluginsTest, PythonStringsHoldAnyText) {
  struct Case {
    const char* text;
    const char* literal;
  } const cases[] = {
      {"", R"("")"},
      {"/usr/bin/trawler-cli", R"("/usr/bin/trawler-cli")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"x\ny\r\t\x01\x1f\x7f", R"("x\x0ay\x0d\x09\x01\x1f\x7f")"},
      {"搜索引擎1 'q'", R"("搜索引擎1 'q'")"},
  };
  for (const Case& c : cases) {
    // Streaming c.text names the failing input in the message.
    EXPECT_EQ(PythonString(c.text), c.literal) << c.text;
  }
}

// BuiltInSites gives three sites whose id, host and name follow the site number, so every expected
// field can be built from n. Plugin index site-1 must hold site `site`, which ties the output
// order to the site table.
TEST(QbittorrentPluginsTest, OnePluginPerSiteWithItsOwnUrlNameAndClass) {
  const std::vector<PluginFile> plugins =
      QbittorrentPlugins(BuiltInSites(), "/opt/trawler/bin/trawler-cli");
  ASSERT_EQ(plugins.size(), 3U);
  for (int site = 1; site <= 3; ++site) {
    const PluginFile& plugin = plugins[static_cast<std::size_t>(site - 1)];
    const std::string n = std::to_string(site);
    SCOPED_TRACE(n);
    EXPECT_EQ(plugin.fileName, "trawler_site" + n + ".py");
    EXPECT_THAT(plugin.text, StartsWith("#VERSION: 0."));
    EXPECT_THAT(plugin.text, HasSubstr("\nSITE_ID = " + n + "\n"));
    EXPECT_THAT(plugin.text, HasSubstr("\nSITE_URL = \"http://engine" + n + ".example\"\n"));
    EXPECT_THAT(plugin.text, HasSubstr("\nSITE_NAME = \"搜索引擎" + n + " (trawler)\"\n"));
    EXPECT_THAT(plugin.text, HasSubstr("\nWRITER_CLI = \"/opt/trawler/bin/trawler-cli\"\n"));
    EXPECT_THAT(plugin.text, HasSubstr("\nclass trawler_site" + n + "(object):\n"));
    // No doubled brace may be left anywhere in a generated plugin.
    EXPECT_THAT(plugin.text, Not(HasSubstr("{{")));
  }
}

// The caption is stored as Utf8ToGbk gives it, while the expected SITE_NAME is plain text with "
// (trawler)" after the caption. The quote, newline and backslash in the caption must come out
// escaped so the caption stays inside one literal.
TEST(QbittorrentPluginsTest, ACaptionCannotAddCodeToThePlugin) {
  SiteDefinition site = BuiltInSites()[0];
  site.siteId = 42;
  site.comboCaption = Utf8ToGbk("x\"\nimport os\\");
  // {&site, 1} is a one-element range over the local copy, so only site 42 is rendered. The CLI
  // path also carries a quote and a newline, so WRITER_CLI is checked for escaping as well.
  const std::vector<PluginFile> plugins = QbittorrentPlugins({&site, 1}, "/a\"b\n");
  ASSERT_EQ(plugins.size(), 1U);
  EXPECT_EQ(plugins[0].fileName, "trawler_site42.py");
  EXPECT_THAT(plugins[0].text,
              HasSubstr("\nSITE_NAME = \"x\\\"\\x0aimport os\\\\ (trawler)\"\nWRITER_CLI = "
                        "\"/a\\\"b\\x0a\"\n"));
  // A real newline followed by the injected line would appear only if the caption's newline
  // reached the file unescaped.
  EXPECT_THAT(plugins[0].text, Not(HasSubstr("\nimport os\\")));
}

// The target folder sits one level below a fresh temporary directory and does not exist yet, so
// the writer must make it. It returns the full paths in site order and leaves error empty.
TEST(QbittorrentPluginsTest, WritesTheFilesOrSaysWhyNot) {
  char pattern[] = "/tmp/trawler-plugins-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/plugins";
  std::string error;
  const std::vector<std::string> written =
      WriteQbittorrentPlugins(folder, BuiltInSites(), "/usr/bin/trawler-cli", error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(written,
            (std::vector<std::string>{folder + "/trawler_site1.py", folder + "/trawler_site2.py",
                                      folder + "/trawler_site3.py"}));
  // Reading the second file back and comparing it with QbittorrentPlugins' text for the same site
  // shows the file holds exactly that text.
  std::ifstream file(written[1]);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), QbittorrentPlugins(BuiltInSites(), "/usr/bin/trawler-cli")[1].text);

  // Here the parents are missing too. The call returns no paths and sets error to "cannot make",
  // the path, and the system's message.
  const std::string missing = std::string(pattern) + "/no/such/folder";
  EXPECT_EQ(WriteQbittorrentPlugins(missing, BuiltInSites(), "", error),
            std::vector<std::string>{});
  EXPECT_EQ(error, "cannot make " + missing + ": No such file or directory");
  // Files go first, then the plugins folder, then the temporary directory: rmdir removes only
  // empty directories, so this order is needed.
  for (const std::string& path : written) ::unlink(path.c_str());
  ::rmdir(folder.c_str());
  ::rmdir(pattern);
}

// `trawler-cli sites --qbittorrent-plugins DIR` (or =DIR): the files written, one a line;
// anything else after `sites` is a usage error.
TEST(QbittorrentPluginsTest, TheSitesCommandWritesThePlugins) {
  char pattern[] = "/tmp/trawler-plugins-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/out";
  // Each case starts the real binary with TRAWLER_HOSTS moving site 2 to mirror.test:8080 and
  // waits up to 60 seconds for it.
  const auto run = [](const std::vector<std::string>& args) {
    test::ChildProcess child(test::TrawlerCliPath(), args,
                             {.environment = {"TRAWLER_HOSTS=2=mirror.test:8080"}});
    return child.Wait(std::chrono::seconds(60));
  };
  // A missing value, an empty =value, or any argument after DIR all give this text. An unknown
  // first argument gets its own message instead.
  const std::string usage =
      "trawler-cli: sites takes --qbittorrent-plugins DIR\n"
      "Try 'trawler-cli --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  } const cases[] = {
      {{"sites", "--qbittorrent-plugins", folder},
       0,
       folder + "/trawler_site1.py\n" + folder + "/trawler_site2.py\n" + folder +
           "/trawler_site3.py\n",
       ""},
      {{"sites", "--qbittorrent-plugins=" + folder},
       0,
       folder + "/trawler_site1.py\n" + folder + "/trawler_site2.py\n" + folder +
           "/trawler_site3.py\n",
       ""},
      {{"sites", "--qbittorrent-plugins=" + folder + "/no/such"},
       3,
       "",
       "trawler-cli: cannot make " + folder + "/no/such: No such file or directory\n"},
      // Plain `sites` lists the sites (tests/cli/sites_test.cc).
      {{"sites", "x"},
       2,
       "",
       "trawler-cli: sites: unknown argument 'x'\nTry 'trawler-cli --help' for more "
       "information.\n"},
      {{"sites", "--qbittorrent-plugins"}, 2, "", usage},
      {{"sites", "--qbittorrent-plugins="}, 2, "", usage},
      {{"sites", "--qbittorrent-plugins", folder, "x"}, 2, "", usage},
  };
  // Cases run in order against the same folder. The first two write into it. The third fails with
  // code 3 because folder/no has not been made. Usage errors give code 2 and write nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const test::ChildResult result = run(c.args);
    EXPECT_TRUE(result.ended);
    EXPECT_FALSE(result.signalled);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  // The hosts in effect: site 2 at its mirror.
  std::ifstream file(folder + "/trawler_site2.py");
  std::stringstream text;
  text << file.rdbuf();
  // The file left by the second case shows that the plugin takes site 2's URL from the hosts in
  // effect, here the TRAWLER_HOSTS mirror, and not the built-in host.
  EXPECT_THAT(text.str(), HasSubstr("\nSITE_URL = \"http://mirror.test:8080\"\n"));
  // Only the three known names are removed, so rmdir can then take out both now-empty directories.
  for (const char* name : {"trawler_site1.py", "trawler_site2.py", "trawler_site3.py"}) {
    ::unlink((folder + "/" + name).c_str());
  }
  ::rmdir(folder.c_str());
  ::rmdir(pattern);
}

}  // namespace
}  // namespace trawler
