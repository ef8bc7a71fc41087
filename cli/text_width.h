// How wide a UTF-8 text is on a terminal, in columns, and texts cut or padded to a width:
// what the aligned table of hits on a terminal is made of. A character's width is what
// wcwidth(3) says in a UTF-8 locale (C.UTF-8, whatever the user's locale is, so that CJK
// characters count two columns everywhere): 2 for wide (CJK) characters, 0 for combining
// marks, 1 for the rest; a control character or an invalid byte counts 1 (the table prints
// it as one space or one U+FFFD).
//
// Thread-safety: pure functions; any thread.
#ifndef TRAWLER_CLI_TEXT_WIDTH_H_
#define TRAWLER_CLI_TEXT_WIDTH_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace trawler {

// The columns `text` takes on a terminal.
// Example: DisplayWidth("x 第1页") == 7.
[[nodiscard]] std::size_t DisplayWidth(std::string_view text);

// `text` in exactly `width` columns: padded with spaces on the right, or cut at a character
// boundary with "…" as its last column when it is wider (a wide character that would
// straddle the cut goes, and a space fills its place).
// Example: FitToWidth("第1页第2条", 6) == "第1页…"; FitToWidth("ab", 4) == "ab  ".
[[nodiscard]] std::string FitToWidth(std::string_view text, std::size_t width);

}  // namespace trawler

#endif  // TRAWLER_CLI_TEXT_WIDTH_H_
