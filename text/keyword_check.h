// The keyword check: whether a text a user typed (UTF-8) reaches the sites as typed.
//
// All text inside the program is GBK, and a character that GBK lacks becomes "?" on the
// way in, so a keyword with such a character would be searched as something else without a
// word. A text passes when it is well-formed UTF-8 and comes back unchanged from GBK
// (UTF-8 -> GBK -> UTF-8). Chinese, Japanese kana, Greek, Cyrillic, full-width ASCII and
// the euro sign pass; emoji, Korean Hangul, Thai and letters such as "ñ" do not; neither does
// a letter followed by a combining mark, which GBK would join into one character.
//
// Thread-safety: pure function (the code-page conversions keep per-thread converters).
#ifndef TRAWLER_TEXT_KEYWORD_CHECK_H_
#define TRAWLER_TEXT_KEYWORD_CHECK_H_

#include <string>
#include <string_view>

namespace trawler {

// Empty when `text` can be searched as typed; else why not, as a sentence about `what`
// ("the keyword", "the link"), naming the offending bytes or characters (at most five;
// "and N more" after them).
// Example: GbkTextProblem("\xF0\x9F\x8E\xAC film", "the keyword") == "the keyword holds
// U+1F3AC (🎬), which GBK (the code page the sites are searched in) cannot hold: it would be
// searched as '? film'".
[[nodiscard]] std::string GbkTextProblem(std::string_view text, std::string_view what);

}  // namespace trawler

#endif  // TRAWLER_TEXT_KEYWORD_CHECK_H_
