// RegexMatcher over GBK texts: Create and its defaults, failures, positions, Replace, the
// object holders. (The site patterns on small pages are tested with the site table.)
#include "text/regex_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/code_page.h"

namespace trawler {
namespace {

// GBK from UTF-8 source text.
Text G(std::string_view utf8) { return Utf8ToGbk(utf8); }

TEST(RegexMatcherTest, CreateResultAndFailures) {
  RegexMatcher matcher;
  EXPECT_EQ(matcher.MatchCount(), 0);  // nothing created yet
  EXPECT_EQ(matcher.GetPattern(), "");
  EXPECT_EQ(matcher.Replace("x"), "");
  EXPECT_EQ(matcher.SubMatchCount(), 0);

  // No match still means the expression ran.
  EXPECT_TRUE(matcher.Create("z", "abc"));
  EXPECT_EQ(matcher.MatchCount(), 0);
  EXPECT_EQ(matcher.SubMatchCount(), 0);
  EXPECT_EQ(matcher.MatchText(1), "");

  // Patterns that do not compile, each run over a subject that would hold a match.
  const Text invalid[] = {
      "a(b",  // an unclosed group
      "a\\",  // a lone backslash at the end escapes nothing
      "\\",
      "[a\\",  // ... also inside an unclosed class
  };
  for (const Text& pattern : invalid) {
    EXPECT_FALSE(matcher.Create(pattern, "a\\ab(b")) << pattern;
    EXPECT_EQ(matcher.MatchCount(), 0) << pattern;
  }
  // A doubled backslash is one literal backslash.
  EXPECT_TRUE(matcher.Create("a\\\\", "ba\\"));
  EXPECT_EQ(matcher.MatchText(1), "a\\");

  // An invalid pattern: the object exists and keeps its pattern, but Execute failed.
  EXPECT_FALSE(matcher.Create("a(b", "ab(b"));
  EXPECT_EQ(matcher.matches, nullptr);
  EXPECT_EQ(matcher.MatchCount(), 0);
  EXPECT_EQ(matcher.MatchText(1), "");
  EXPECT_EQ(matcher.SubMatchText(1, 1), "");
  EXPECT_EQ(matcher.SubMatchCount(), 0);
  EXPECT_EQ(matcher.GetPattern(), "a(b");
  EXPECT_EQ(matcher.Replace("x"), "");
  EXPECT_EQ(matcher.subject, "ab(b");
}

TEST(RegexMatcherTest, OmittedOptionsAreAllTrue) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("^<td>(b)", "<TD>a\r<TD>B\n<td>b"));
  EXPECT_EQ(matcher.MatchCount(), 2);  // upper-case tag, after CR and after LF
  EXPECT_EQ(matcher.SubMatchText(1, 1), "B");
  EXPECT_EQ(matcher.SubMatchText(2, 1), "b");
  EXPECT_TRUE(matcher.regExp->IgnoreCase());
  EXPECT_TRUE(matcher.regExp->Multiline());
  EXPECT_TRUE(matcher.regExp->Global());

  ASSERT_TRUE(matcher.Create("^<td>(b)", "<TD>a\r<TD>B\n<td>b", false, true, true));
  EXPECT_EQ(matcher.MatchCount(), 1);
  ASSERT_TRUE(matcher.Create("^<td>(b)", "<td>b\n<td>b", true, false, true));
  EXPECT_EQ(matcher.MatchCount(), 1);
  ASSERT_TRUE(matcher.Create("b", "bbb", true, true, false));
  EXPECT_EQ(matcher.MatchCount(), 1);
}

TEST(RegexMatcherTest, GroupsAndNumbersOutOfRange) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("(a)|(b)", "b"));
  EXPECT_EQ(matcher.SubMatchCount(), 2);
  EXPECT_EQ(matcher.SubMatchText(1, 1), "");  // took no part
  EXPECT_EQ(matcher.SubMatchText(1, 2), "b");
  const int outOfRange[][2] = {{0, 1}, {2, 1}, {1, 0}, {1, 3}, {INT32_MIN, 1}, {1, INT32_MIN}};
  for (const auto& [index, group] : outOfRange) {
    int position = 7;
    EXPECT_EQ(matcher.SubMatchText(index, group, &position), "") << index << "," << group;
    EXPECT_EQ(position, -2) << index << "," << group;
  }
  int position = 7;
  EXPECT_EQ(matcher.MatchText(INT32_MIN, &position), "");
  EXPECT_EQ(position, -2);
}

struct PositionCase {
  Text pattern;
  Text subject;
  bool ignoreCase;
  int index;
  Text text;
  int position;
};

TEST(RegexMatcherTest, MatchPositionsAreByteOffsets) {
  const Text zhong = G("中");  // two GBK bytes, one UTF-16 unit
  const PositionCase cases[] = {
      {"b", "ab", true, 1, "b", 1},
      {"b", "bb", true, 2, "b", 1},
      // After two-byte characters the byte offset exceeds FirstIndex (2 here).
      {"b", zhong + zhong + "b", true, 1, "b", 4},
      // After an odd number of two-byte characters FirstIndex (1 here) is the trail byte of
      // the character before; the search starts at the character FirstIndex counts to.
      {"b", zhong + "b", true, 1, "b", 2},
      {"b", zhong + "bb", true, 1, "b", 2},
      {"b", zhong + "bb", true, 2, "b", 3},
      // The search follows the expression's case rule: with a "b" before it in the subject,
      // a case-sensitive expression finds its "B" at byte 3.
      {"B", zhong + "bB", false, 1, "B", 3},
      // Bytes that are one UTF-16 unit each: the euro sign 0x80 alone, and a lead byte whose
      // next byte cannot be its trail (U+FFFD, then the "0" on its own).
      {"b",
       "\x80"
       "b",
       true, 1, "b", 1},
      {"b",
       "\x81"
       "0b",
       true, 1, "b", 2},
      // An empty match is at the byte where it starts, when the subject has a byte there
      // (not at 0, where an empty text is also found).
      {"x*", zhong + "ab", true, 2, "", 2},
      {"x*", zhong + "ab", true, 3, "", 3},
      {"x*", zhong + "ab", true, 4, "", -2},  // at the very end: no byte there
  };
  for (const auto& c : cases) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Create(c.pattern, c.subject, c.ignoreCase));
    int position = 7;
    EXPECT_EQ(matcher.MatchText(c.index, &position), c.text) << c.pattern << " " << c.subject;
    EXPECT_EQ(position, c.position) << c.pattern << " " << c.subject;
  }

  // A group is searched from the start of its whole match; an empty group is at that start.
  struct GroupCase {
    Text pattern;
    Text subject;
    int index;
    int group;
    Text text;
    int position;
  };
  const GroupCase groupCases[] = {
      {"a(b)", zhong + "ab ab", 2, 1, "b", 6},
      {"(b)a", zhong + "ba", 1, 1, "b", 2},
      {"a(x?)b", zhong + zhong + "ab", 1, 1, "", 4},
  };
  for (const auto& c : groupCases) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Create(c.pattern, c.subject));
    int position = 7;
    EXPECT_EQ(matcher.SubMatchText(c.index, c.group, &position), c.text)
        << c.pattern << " " << c.subject;
    EXPECT_EQ(position, c.position) << c.pattern << " " << c.subject;
  }
}

TEST(RegexMatcherTest, GbkTextsCrossBothWays) {
  RegexMatcher matcher;
  const Text pattern = G("(\\d+)(个|只)");
  ASSERT_TRUE(matcher.Create(pattern, G("中1个文22只")));
  EXPECT_EQ(matcher.GetPattern(), pattern);
  ASSERT_EQ(matcher.MatchCount(), 2);
  EXPECT_EQ(matcher.MatchText(2), G("22只"));
  EXPECT_EQ(matcher.SubMatchText(2, 2), G("只"));
  EXPECT_EQ(matcher.Replace("[$2$1]"), G("中[个1]文[只22]"));
  EXPECT_EQ(matcher.subject, G("中1个文22只"));  // Replace leaves the subject alone
}

TEST(RegexMatcherTest, ReplaceCutShortGivesNoText) {
  // Nested quantifiers over a run of "a" without the "b" trip the engine's backtracking
  // limit: Create keeps the matches before the stop and says it stopped; Replace gives the
  // empty text, not "y y aaa... x" as if every match had been replaced.
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create("x|(a+)+b", "x x " + std::string(40, 'a') + " x"));
  EXPECT_EQ(matcher.MatchCount(), 2);
  EXPECT_FALSE(matcher.matches->Complete());
  EXPECT_EQ(matcher.Replace("y"), "");
  ASSERT_TRUE(matcher.Create("x|(a+)+b", "x aab x"));
  EXPECT_EQ(matcher.Replace("y"), "y y y");
}

TEST(RegexMatcherTest, CloneSharesObjectsAndDestroyReleasesThem) {
  auto matcher = std::make_unique<RegexMatcher>();
  ASSERT_TRUE(matcher->Create("(b)", "abcb"));
  auto clone = matcher->Clone();
  EXPECT_EQ(clone->regExp, matcher->regExp);
  EXPECT_EQ(clone->matches, matcher->matches);
  EXPECT_EQ(clone->subject, "abcb");

  // A new Create on the original makes new objects; the clone keeps the old ones.
  ASSERT_TRUE(matcher->Create("c", "cc"));
  EXPECT_NE(clone->regExp, matcher->regExp);
  EXPECT_EQ(clone->MatchCount(), 2);
  EXPECT_EQ(clone->SubMatchText(2, 1), "b");

  // Create with the matcher's own subject as the argument.
  ASSERT_TRUE(matcher->Create("c", matcher->subject));
  EXPECT_EQ(matcher->MatchCount(), 2);
  // Handed over rather than copied, its own subject included: the matcher keeps the text
  // and positions are still found in it.
  ASSERT_TRUE(matcher->Create("c", std::move(matcher->subject)));
  EXPECT_EQ(matcher->subject, "cc");
  Text page = G("中文ac");
  ASSERT_TRUE(matcher->Create("c", std::move(page)));
  EXPECT_EQ(matcher->subject, G("中文ac"));
  int position = 0;
  EXPECT_EQ(matcher->MatchText(1, &position), "c");
  EXPECT_EQ(position, 5);

  matcher->Destroy();
  EXPECT_EQ(matcher->regExp, nullptr);
  EXPECT_EQ(matcher->matches, nullptr);
  EXPECT_EQ(matcher->subject, "");
  EXPECT_EQ(matcher->MatchCount(), 0);
  matcher.reset();  // Destroy again from the destructor
  EXPECT_EQ(clone->MatchText(1), "b");
}

}  // namespace
}  // namespace trawler
