// The pieces of trawler-cli for people, without a network: display widths of CJK text,
// the table of hits, answers to the pick prompt, colour choices and --match.
#include "cli/pick.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/colour.h"
#include "cli/name_filter.h"
#include "cli/text_width.h"

namespace trawler {
namespace {

TEST(TextWidthTest, CountsColumnsAsATerminalDoes) {
  struct Case {
    const char* text;
    std::size_t width;
  } const cases[] = {
      {"", 0},
      {"abc", 3},
      {"x 第1页 第1条", 13},  // CJK ideographs take two columns each
      {"Ａｂ", 4},            // full-width forms too
      {"e\xCC\x81", 1},       // a combining accent takes none
      {"\xFF"
       "a",
       2},  // an invalid byte is one column (printed as U+FFFD)
      {"한국어", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DisplayWidth(c.text), c.width);
  }
}

TEST(TextWidthTest, FitsTextIntoColumns) {
  struct Case {
    const char* text;
    std::size_t width;
    const char* fitted;
  } const cases[] = {
      {"ab", 4, "ab  "},
      {"abcdef", 4, "abc…"},
      {"第1页第2条", 6, "第1页…"},
      // A wide character that would straddle the cut goes; a space keeps the width.
      {"第1页第2条", 5, "第1… "},
      {"第一", 4, "第一"},
      {"第一", 3, "第…"},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
    EXPECT_EQ(FitToWidth(c.text, c.width), c.fitted);
    EXPECT_EQ(DisplayWidth(FitToWidth(c.text, c.width)), c.width);
  }
}

TEST(PickTest, ReadsAnswersToThePrompt) {
  struct Case {
    const char* answer;
    std::vector<int> numbers;
    bool quit;
    const char* error;
  } const cases[] = {
      {"2", {2}, false, ""},
      {" 2 \n", {2}, false, ""},
      {"1-3", {1, 2, 3}, false, ""},
      {"4, 1-2 2", {4, 1, 2}, false, ""},  // in the order given, each once
      {"5,3", {5, 3}, false, ""},
      {"q", {}, true, ""},
      {"quit\n", {}, true, ""},
      {"", {}, true, ""},  // Enter alone: nothing is fetched
      // Bad answers: nothing is fetched, and the prompt comes again.
      {"6", {}, false, "there is no hit 6: the list has 5"},
      {"0", {}, false, "there is no hit 0: the list has 5"},
      {"2-9", {}, false, "there is no hit 9: the list has 5"},
      {"3-1", {}, false, "'3-1' is not a hit number or a range such as 1-3"},
      {"two", {}, false, "'two' is not a hit number or a range such as 1-3"},
      {"1 q", {}, false, "'q' is not a hit number or a range such as 1-3"},
      {"-1", {}, false, "'-1' is not a hit number or a range such as 1-3"},
      {"99999999999", {}, false, "'99999999999' is not a hit number or a range such as 1-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const PickAnswer answer = ReadPickAnswer(c.answer, 5);
    EXPECT_EQ(answer.numbers, c.numbers);
    EXPECT_EQ(answer.quit, c.quit);
    EXPECT_EQ(answer.error, c.error);
  }
}

Hit MakeTestHit(int site, std::string name, std::string size, std::string date) {
  Hit hit;
  hit.site = site;
  hit.name = std::move(name);
  hit.size = std::move(size);
  hit.date = std::move(date);
  return hit;
}

TEST(PickTest, TheTableIsAlignedInColumns) {
  const std::vector<Hit> hits = {
      MakeTestHit(1, "x 第1页 第1条", "1.1 GB", "2026-12-01"),
      MakeTestHit(3, "ubuntu\tdesktop", "700 MB", "2026-12-02"),
      MakeTestHit(2, "一二三四五六七八九十一二三四五六七八九十", "12.5 GB", ""),
  };
  EXPECT_EQ(PickTable(hits, /*showSite=*/true, 80, false),
            "#  site  name                                         size  date\n"
            "1     1  x 第1页 第1条                              1.1 GB  2026-12-01\n"
            "2     3  ubuntu desktop                             700 MB  2026-12-02\n"
            "3     2  一二三四五六七八九十一二三四五六七八九十  12.5 GB\n");
  // A narrow terminal: names are cut to fit, never below 10 columns.
  EXPECT_EQ(PickTable(hits, /*showSite=*/false, 40, false),
            "#  name                 size  date\n"
            "1  x 第1页 第1条      1.1 GB  2026-12-01\n"
            "2  ubuntu desktop     700 MB  2026-12-02\n"
            "3  一二三四五六七…   12.5 GB\n");
  EXPECT_EQ(PickTable(hits, false, 20, false).substr(0, 33), "#  name           size  date\n1  x");
  // Colour: the cells, not the heading.
  const std::string painted = PickTable(hits, false, 80, true);
  EXPECT_EQ(painted.substr(0, painted.find('\n') + 1),
            "#  name                                         size  date\n");
  EXPECT_NE(painted.find("\x1B[33m1\x1B[0m  \x1B[1mx 第1页 第1条"), std::string::npos) << painted;
  EXPECT_NE(painted.find("\x1B[32m 1.1 GB\x1B[0m"), std::string::npos) << painted;
}

TEST(ColourTest, OnlyOnATerminalUnlessChosen) {
  struct Case {
    ColorChoice choice;
    bool terminal;
    std::optional<std::string> noColor;
    bool colour;
  } const cases[] = {
      {ColorChoice::kAuto, true, std::nullopt, true},
      {ColorChoice::kAuto, false, std::nullopt, false},
      {ColorChoice::kAuto, true, "1", false},
      {ColorChoice::kAuto, true, "", true},  // set but empty: as if unset
      {ColorChoice::kNever, true, std::nullopt, false},
      {ColorChoice::kAlways, false, std::nullopt, true},
      {ColorChoice::kAlways, false, "1", true},  // the command line wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.choice) * 10 + c.terminal);
    const std::optional<std::string_view> noColor =
        c.noColor ? std::optional<std::string_view>(*c.noColor) : std::nullopt;
    EXPECT_EQ(UseColor(c.choice, c.terminal, noColor), c.colour);
  }
  EXPECT_EQ(Painted("1.1 GB", Paint::kSize, true), "\x1B[32m1.1 GB\x1B[0m");
  EXPECT_EQ(Painted("1.1 GB", Paint::kSize, false), "1.1 GB");
  EXPECT_EQ(Painted("", Paint::kSize, true), "");
  EXPECT_EQ(ParseColorChoice("always"), ColorChoice::kAlways);
  EXPECT_EQ(ParseColorChoice("yes"), std::nullopt);
}

TEST(NameFilterTest, KeepsHitsWhoseNamesMatch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool kept;
  } const cases[] = {
      {"ubuntu.*iso", "Ubuntu 24.04 desktop ISO", true},  // case is ignored
      {"^ubuntu$", "ubuntu desktop", false},
      {"第[12]页", "x 第2页 第1条", true},
      {"第[12]页", "x 第3页 第1条", false},
      {"\\d{4}", "release 2026", true},
      {"😀", "smile 😀", true},  // beyond the BMP: a surrogate pair on both sides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    std::string error;
    const std::optional<NameFilter> filter = NameFilter::Make(c.pattern, error);
    ASSERT_TRUE(filter.has_value()) << error;
    EXPECT_EQ(filter->Keeps(c.name), c.kept);
  }
  for (const char* bad : {"(", "a[", "\xFF"}) {
    std::string error;
    EXPECT_FALSE(NameFilter::Make(bad, error).has_value()) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace trawler
