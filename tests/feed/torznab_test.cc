// The dates of the sites' pages as the feed's items carry them (pubDate): the forms the
// sites write, and every way a text can fail to be a date.
#include "feed/torznab.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

namespace trawler {
namespace {

TEST(ParseSiteDateTest, ReadsTheSitesFormsAndNothingElse) {
  struct Case {
    std::string text;
    std::optional<std::time_t> time;  // seconds since 1970, UTC
  } const cases[] = {
      {"2026-12-01", 1796083200},
      {"2026-12-01 08:30", 1796113800},
      {"2026-12-01 08:30:15", 1796113815},
      {"1970-01-01", 0},
      {"2024-02-29", 1709164800},           // a leap year
      {"2000-02-29 23:59:59", 951868799},   // a century that is one
      {"2026-02-29", std::nullopt},
      {"2100-02-29", std::nullopt},         // a century that is not
      {"2026-04-31", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-12-00", std::nullopt},
      {"1969-12-31", std::nullopt},
      {"2026-12-01 24:00", std::nullopt},
      {"2026-12-01 23:60", std::nullopt},
      {"2026-12-01 23:59:60", std::nullopt},
      {"2026-12-01T08:30", std::nullopt},
      {"2026-12-01 08-30", std::nullopt},
      {"2026-12-01 08:30-15", std::nullopt},
      {"2026/12/01", std::nullopt},
      {"2026-12-1", std::nullopt},
      {"2026-12-01 8:30", std::nullopt},
      {"２０２６-12-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSiteDate(c.text), c.time);
  }
}

}  // namespace
}  // namespace trawler
