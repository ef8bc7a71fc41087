// ParseCliOptions itself: each command line and TRAWLER_HOSTS value against the fields it
// gives (written out as one line, "field=value" for what differs from a bare search), or the
// usage error. The end-to-end tables in cli_test.cc show what the program then does.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "search/site_table.h"

namespace trawler {
namespace {

// The fields of `options` that differ from those of `trawler-cli WORD`, then the argument.
std::string Fields(const CliOptions& options) {
  std::string text;
  const auto add = [&text](const std::string& field) { text += field + " "; };
  switch (options.mode) {
    case CliOptions::Mode::kSearch:
      break;
    case CliOptions::Mode::kDetail:
      add("detail");
      break;
    case CliOptions::Mode::kHelp:
      add("help");
      break;
    case CliOptions::Mode::kVersion:
      add("version");
      break;
  }
  if (options.format == OutputFormat::kJson) add("json");
  if (options.format == OutputFormat::kCsv) add("csv");
  if (options.raw) add("raw");
  if (options.magnet) add("magnet");
  if (options.sort == SortKey::kSize) add("sort=size");
  if (options.sort == SortKey::kDate) add("sort=date");
  if (options.sort == SortKey::kName) add("sort=name");
  if (options.merge) add("merge");
  if (options.open) add("open=" + std::to_string(*options.open));
  if (options.sites != std::vector<int>{1}) {
    std::string sites;
    for (const int site : options.sites) sites += (sites.empty() ? "" : ",") + std::to_string(site);
    add("sites=" + sites);
  }
  if (options.allSites) add("all");
  if (options.page != 1) add("page=" + std::to_string(options.page));
  if (options.pages != 1) add("pages=" + std::to_string(options.pages));
  if (options.timeoutSeconds) add("timeout=" + std::to_string(*options.timeoutSeconds));
  for (const HostOverride& host : options.hosts) {
    add("host=" + std::to_string(host.siteId) + ":" + host.host);
  }
  return text + "'" + options.argument + "'";
}

TEST(ParseCliOptionsTest, ArgumentsGiveTheseFieldsOrThisError) {
  struct Case {
    std::vector<std::string> args;
    const char* expected;  // Fields(...), or "error: " and the usage error
    std::optional<std::string> hosts = std::nullopt;  // TRAWLER_HOSTS
  } const cases[] = {
      {{"film"}, "'film'"},
      {{"-s", "2", "-p", "3", "--pages=4", "film"}, "sites=2 page=3 pages=4 'film'"},
      {{"-js3", "film"}, "json sites=3 'film'"},
      {{"-jms", "2", "film"}, "json magnet sites=2 'film'"},
      {{"film", "--csv", "--raw"}, "csv raw 'film'"},
      {{"--json", "--json", "film"}, "json 'film'"},
      {{"--mag", "--resolve", "--me", "film"}, "magnet merge 'film'"},
      {{"--sort", "size", "film"}, "sort=size 'film'"},
      {{"--sort=date", "film"}, "sort=date 'film'"},
      {{"--so", "name", "film"}, "sort=name 'film'"},
      {{"--site", "all", "film"}, "sites=1,2,3 all 'film'"},
      // The last --site wins.
      {{"--site", "all", "-s", "2", "film"}, "sites=2 'film'"},
      {{"-s", "3", "--site=all", "film"}, "sites=1,2,3 all 'film'"},
      {{"--open", "7", "-s2", "film"}, "open=7 sites=2 'film'"},
      {{"--open", "2147483647", "film"}, "open=2147483647 'film'"},
      {{"-t", "1", "film"}, "timeout=1 'film'"},
      {{"--timeout=3600", "film"}, "timeout=3600 'film'"},
      {{"--timeout", "3601", "film"},
       "error: --timeout takes a whole number of seconds from 1 to 3600, not '3601'"},
      // The largest page: alone, and as the last of several pages; one more is refused.
      {{"--page", "2147483647", "film"}, "page=2147483647 'film'"},
      {{"--page", "2147483646", "--pages", "2", "film"}, "page=2147483646 pages=2 'film'"},
      {{"--page", "2147483647", "--pages", "2", "film"},
       "error: --page and --pages go beyond page 2147483647"},
      {{"--page", "2147483648", "film"},
       "error: --page takes a whole number from 1 to 2147483647, not '2147483648'"},
      {{"--page", "-1", "film"},
       "error: --page takes a whole number from 1 to 2147483647, not '-1'"},
      {{"--pages", "100", "film"}, "pages=100 'film'"},
      {{"--pages", "101", "film"}, "error: --pages takes a whole number from 1 to 100, not '101'"},
      {{"--page", "+2", "film"},
       "error: --page takes a whole number from 1 to 2147483647, not '+2'"},
      // Words: "--" ends the options; "detail" is the mode only before it.
      {{"--", "-film"}, "'-film'"},
      {{"--", "detail"}, "'detail'"},
      {{"-s1", "--", "--site"}, "'--site'"},
      {{"detail", "-s", "2", "detail/x.html"}, "detail sites=2 'detail/x.html'"},
      {{"-s", "2", "detail", "--", "-x"}, "detail sites=2 '-x'"},
      {{"detail", "--raw", "-t5", "--host", "2=m.test", "-s2", "x"},
       "detail raw sites=2 timeout=5 host=2:m.test 'x'"},
      {{"detail", "-s", "2", "--magnet", "x"},
       "error: detail takes only --site, --host, --timeout and --raw"},
      {{"detail", "-s", "2", "--page", "2", "x"},
       "error: detail takes only --site, --host, --timeout and --raw"},
      // Without --site: no site yet, the link's host decides when the command runs.
      {{"detail", "x"}, "detail sites= 'x'"},
      {{"detail", "-s", "all", "x"}, "error: detail takes one --site: 1, 2 or 3"},
      // Several words are one keyword; a blank one is none.
      {{"a", "b"}, "'a b'"},
      {{}, "error: no KEYWORD given"},
      {{""}, "error: the keyword is empty: give something to search for"},
      // --help and --version need no keyword and take no notice of words; a wrong option
      // is still an error.
      {{"--help"}, "help ''"},
      {{"-V"}, "version ''"},
      {{"--hel", "a", "b"}, "help ''"},
      {{"--version", "--bogus"}, "error: unknown option '--bogus'"},
      // Hosts: TRAWLER_HOSTS first, then every --host in order; empty means none.
      {{"--host", "2=b.test:8080", "film"}, "host=1:a.test host=2:b.test:8080 'film'", "1=a.test"},
      {{"--host=1=c.test", "--host", "1=d.test", "film"}, "host=1:c.test host=1:d.test 'film'"},
      {{"film"}, "'film'", ""},
      {{"film"}, "host=1:a host=3:c 'film'", "1=a,3=c"},
      {{"film"}, "error: TRAWLER_HOSTS: '' is not N=NAME with N one of 1, 2, 3", ","},
      {{"film"},
       "error: TRAWLER_HOSTS: '1=a b': a host name holds only letters, digits, '.', '-' "
       "and '_'",
       "1=a b"},
      {{"--host", "2=x:65536", "film"},
       "error: --host: '2=x:65536': the port after ':' is a number from 1 to 65535"},
      {{"--host", "2=x:65535", "film"}, "host=2:x:65535 'film'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result<CliOptions> parsed = ParseCliOptions(c.args, c.hosts, BuiltInSites());
    EXPECT_EQ(parsed ? Fields(*parsed) : "error: " + parsed.error().message, c.expected);
    if (!parsed) {
      EXPECT_EQ(parsed.error().exitCode, 2);
    }
  }
}

}  // namespace
}  // namespace trawler
