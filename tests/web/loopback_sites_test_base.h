// Test support for web/: one fixture-sites server (with its HTTPS listeners) per test suite,
// reached directly on 127.0.0.1. The proxy variables of the machine the tests run on are
// cleared first: a request in proxy mode reads them, and a proxy there must not take the
// loopback traffic. Every test starts with the server's records and modes reset.
#ifndef TRAWLER_TESTS_WEB_LOOPBACK_SITES_TEST_BASE_H_
#define TRAWLER_TESTS_WEB_LOOPBACK_SITES_TEST_BASE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/fixture_sites.h"

namespace trawler {

class LoopbackSitesTestBase : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY", "HTTPS_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      unsetenv(name);
    }
    sites_ = new test::FixtureSites({.tls = true});
  }
  static void TearDownTestSuite() {
    delete sites_;
    sites_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sites_->ok());
    ASSERT_GT(sites_->tlsPort(), 0);
    sites_->Reset();
  }

  static inline test::FixtureSites* sites_ = nullptr;
};

}  // namespace trawler

#endif  // TRAWLER_TESTS_WEB_LOOPBACK_SITES_TEST_BASE_H_
