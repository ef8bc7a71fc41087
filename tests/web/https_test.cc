// https against the fixture's TLS listeners: a certificate is trusted only when the CA file
// in effect vouches for it, and a secure request never follows a redirect to plain http.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture_sites.h"
#include "tests/web/loopback_sites_test_base.h"
#include "web/http_exchange.h"
#include "web/transport.h"

namespace trawler {
namespace {


// Gathers the report of each exchange made while it lives; `all` is declared before the observer,
// so it already exists when the lambda can push into it and it outlives the observer on
// destruction.
struct Reports {
  std::vector<TransportReport> all;
  ScopedExchangeObserver observer{[this](const TransportReport& r) { all.push_back(r); }};
};

// Every case below calls Reset on the shared fixture, so Targets holds only the requests of that
// case.
class HttpsTest : public LoopbackSitesTestBase {
 protected:
  // Settings that trust the fixture's test CA.
  static TransportSettings TrustingTestCa() {
    TransportSettings settings;
    // Only the CA file is set; every other setting keeps its default.
    settings.caFile = sites_->caFile();
    return settings;
  }

  // The request targets the fixture recorded since the last reset, on any listener.
  static std::vector<std::string> Targets() { return sites_->Targets(); }

};

TEST_F(HttpsTest, OnlyACertificateOfATrustedCaIsAccepted) {
  struct Case {
    const char* why;
    std::string url;
    std::string caFile;
    TransportOutcome outcome;
  };
  const std::string tlsPort = std::to_string(sites_->tlsPort());
  const std::vector<Case> cases = {
      {"the test CA signed it", sites_->TlsUrl("/echo"), sites_->caFile(),
       TransportOutcome::kCompleted},
      {"by name: the certificate names localhost", "https://localhost:" + tlsPort + "/echo",
       sites_->caFile(), TransportOutcome::kCompleted},
      {"another CA signed it", sites_->UntrustedTlsUrl("/echo"), sites_->caFile(),
       TransportOutcome::kTlsFailed},
      {"the system's store does not know the test CA", sites_->TlsUrl("/echo"), "",
       TransportOutcome::kTlsFailed},
      {"a CA file that cannot be read trusts nothing", sites_->TlsUrl("/echo"),
       sites_->caFile() + ".missing", TransportOutcome::kTlsFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    sites_->Reset();
    TransportSettings settings;
    settings.caFile = c.caFile;
    // The settings last for this iteration only; the next case starts again from defaults plus its
    // own CA file.
    ScopedTransportSettings scoped(settings);
    // Declared right before the exchange, so exactly one report is expected: a failed handshake
    // still reports once and is not retried.
    Reports reports;
    const Bytes body = HttpExchange(c.url);
    ASSERT_EQ(reports.all.size(), 1u);
    EXPECT_EQ(reports.all[0].outcome, c.outcome) << reports.all[0].errorText;
    if (c.outcome == TransportOutcome::kCompleted) {
      EXPECT_EQ(body, "echo\n");
      EXPECT_EQ(reports.all[0].httpStatus, 200);
      EXPECT_EQ(Targets(), std::vector<std::string>{"/echo"});
    } else {
      EXPECT_EQ(body, "");
      EXPECT_EQ(OutcomeName(reports.all[0].outcome), "TLS failure");
      // A TLS failure counts as no HTTP answer, and the empty Targets shows that no request line
      // reached the listener before the handshake failed.
      EXPECT_TRUE(GaveNoHttpAnswer(reports.all[0]));
      EXPECT_EQ(Targets(), std::vector<std::string>{}) << "nothing is sent unverified";
    }
  }
}

// Redirects from https stay on https: a Location naming http is refused (nothing goes out in
// the clear), whatever case its scheme is written in. From http, https is fine.
TEST_F(HttpsTest, ASecureRequestNeverFollowsARedirectToHttp) {
  struct Case {
    const char* why;
    std::string url;
    std::string location;
    TransportOutcome outcome;
    Bytes body;
    std::vector<std::string> targets;
  };
  const std::string plainEcho = sites_->Url("/echo");
  const std::string secureEcho = sites_->TlsUrl("/echo");
  auto redirect = [](const std::string& origin, const std::string& to) {
    std::string encoded;
    for (const char ch : to) encoded += ch == ':' ? std::string("%3A") : std::string(1, ch);
    return origin + "/raw?status=302&header=Location%3A%20" + encoded;
  };
  // The target the fixture records for the first hop, for an http origin as well; each case
  // appends the encoded Location. Refused cases record that hop alone, followed ones record it and
  // then "/echo".
  const std::string fromSecure = "/raw?status=302&header=Location%3A%20";
  const std::vector<Case> cases = {
      {"https to http is a downgrade",
       redirect(sites_->TlsUrl(""), plainEcho),
       plainEcho,
       TransportOutcome::kFailed,
       "",
       {fromSecure + "http%3A//127.0.0.1%3A" + std::to_string(sites_->port()) + "/echo"}},
      {"the scheme in capitals is still http",
       redirect(sites_->TlsUrl(""), "HTTP" + plainEcho.substr(4)),
       "HTTP" + plainEcho.substr(4),
       TransportOutcome::kFailed,
       "",
       {fromSecure + "HTTP%3A//127.0.0.1%3A" + std::to_string(sites_->port()) + "/echo"}},
      {"https to https is followed",
       redirect(sites_->TlsUrl(""), secureEcho),
       secureEcho,
       TransportOutcome::kCompleted,
       "echo\n",
       {fromSecure + "https%3A//127.0.0.1%3A" + std::to_string(sites_->tlsPort()) + "/echo",
        "/echo"}},
      {"a relative Location keeps https",
       redirect(sites_->TlsUrl(""), "/echo"),
       "/echo",
       TransportOutcome::kCompleted,
       "echo\n",
       {fromSecure + "/echo", "/echo"}},
      {"http to https is an upgrade, followed",
       redirect(sites_->Url(""), secureEcho),
       secureEcho,
       TransportOutcome::kCompleted,
       "echo\n",
       {fromSecure + "https%3A//127.0.0.1%3A" + std::to_string(sites_->tlsPort()) + "/echo",
        "/echo"}},
  };
  // The test CA is trusted for every case, both for the https origins and for the https target of
  // the upgrade.
  ScopedTransportSettings trust(TrustingTestCa());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    sites_->Reset();
    Reports reports;
    Text location;
    // Only the last argument matters here: it receives the Location that the answer named.
    const Bytes body = HttpExchange(c.url, 0, std::nullopt, nullptr, nullptr, nullptr, &location);
    EXPECT_EQ(body, c.body);
    ASSERT_EQ(reports.all.size(), 1u);
    EXPECT_EQ(reports.all[0].outcome, c.outcome) << reports.all[0].errorText;
    EXPECT_EQ(Targets(), c.targets);
    if (c.outcome == TransportOutcome::kCompleted) {
      // The hop that was followed is counted in the single report of the whole exchange.
      EXPECT_EQ(reports.all[0].redirects, 1);
    } else {
      // The report keeps the status of the answer whose redirect was refused.
      EXPECT_EQ(reports.all[0].httpStatus, 302);
      EXPECT_TRUE(reports.all[0].errorText.starts_with("redirect refused"))
          << reports.all[0].errorText;
      // The refused hop is still named to the caller, as the answer gave it.
      EXPECT_EQ(location, c.location);
      // Unlike a TLS failure, a refused redirect counts as the host's own answer.
      EXPECT_FALSE(GaveNoHttpAnswer(reports.all[0])) << "the host did answer";
    }
  }
}

}  // namespace
}  // namespace trawler
