// The composite check on the way to GBK, for the code-page files of text/ (internal: only
// code_page*.cc include this header).
//
// A base character followed by a combining mark becomes the precomposed character where
// Unicode has one and GBK holds it (e + U+0301 -> U+00E9, GBK A8 A6), repeatedly for
// stacked marks (u + U+0308 + U+0301 -> U+01D8). Where GBK lacks the precomposed character
// the two stay apart, so the base keeps its bytes and the mark becomes "?"
// (a + U+0303 -> "a?"; e + U+0302 + U+0301 -> U+00EA + U+0301 -> A8 BA "?"). Full NFC is not
// run: it would also rewrite singletons such as U+212B that GBK text keeps as they are.
//
// Thread-safety: pure functions over ICU's read-only normalisation data.
#ifndef TRAWLER_TEXT_CODE_PAGE_COMPOSE_H_
#define TRAWLER_TEXT_CODE_PAGE_COMPOSE_H_

#include <unicode/umachine.h>

#include <cstddef>

namespace trawler::code_page_internal {

// Whether `c` is a combining mark (general category M), the only characters that compose
// with the character before them.
[[nodiscard]] bool IsCombiningMark(UChar32 c);

// Composes the base + mark pairs of `units[0, length)` in place, as the header says;
// returns the new length (never more than `length`).
std::size_t ComposePairs(char16_t* units, std::size_t length);

}  // namespace trawler::code_page_internal

#endif  // TRAWLER_TEXT_CODE_PAGE_COMPOSE_H_
