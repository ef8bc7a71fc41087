// trawler-cli over https: the CA file named by TRAWLER_CA_FILE is what a child process
// trusts, so tests (and users with a private CA) can hand it one without touching the
// system's store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fixture_sites.h"
#include "tests/support/support.h"

namespace trawler {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

TEST(CliCaFileTest, TrustsTheCaThatTrawlerCaFileNames) {
  test::FixtureSites sites({.tls = true});
  ASSERT_TRUE(sites.ok());
  // "localhost" answers as site 1 on every listener; site 1's detail link is the page's URL.
  sites.AddHostAlias("localhost", 1);
  const std::string hash(40, 'D');
  auto detail = [&](int port) {
    return "https://localhost:" + std::to_string(port) + "/detail/" + hash + ".html";
  };
  struct Case {
    const char* why;
    std::string link;
    std::string caFile;  // empty: TRAWLER_CA_FILE unset
    int code;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"the named CA signed the certificate", detail(sites.tlsPort()), sites.caFile(), 0,
       "magnet:?xt=urn:btih:" + hash + "\n", ""},
      {"without the variable the system's store decides", detail(sites.tlsPort()), "", 3, "",
       "TLS failure"},
      {"another CA signed the certificate", detail(sites.untrustedTlsPort()), sites.caFile(), 3, "",
       "TLS failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> environment = {"http_proxy", "https_proxy", "HTTPS_PROXY",
                                            "all_proxy",  "ALL_PROXY",   "TRAWLER_HOSTS"};
    environment.push_back(c.caFile.empty() ? "TRAWLER_CA_FILE" : "TRAWLER_CA_FILE=" + c.caFile);
    test::ChildProcess child(test::TrawlerCliPath(), {"detail", "--site", "1", c.link},
                             {.environment = environment});
    const test::ChildResult result = child.Wait(120s);
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.code, c.code) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_THAT(result.err, HasSubstr(c.err));
  }
}

}  // namespace
}  // namespace trawler
