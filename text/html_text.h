// Text as a user reads it: HTML character references replaced by the characters they stand
// for. The sites write names and addresses as HTML ("Tom &amp; Jerry", a magnet with
// "&amp;dn="); trawler-cli and trawler-feed give them decoded (trawler-cli keeps the page
// text as it stands when asked).
// The window keeps showing the page text unchanged.
//
// What is decoded, as an HTML parser reads an attribute value:
// - "&#N;" and "&#xH;" (the ";" may be missing): the character of that number; 0, a
//   surrogate or a number above U+10FFFF gives U+FFFD, and 0x80-0x9F the windows-1252
//   character HTML puts there (&#150; is an en dash).
// - "&name;" for every named reference of HTML (2,231 names, text/html_entities.inc), and
//   the legacy names that HTML also reads without ";" ("&amp", "&copy") when the name ends
//   the word and no "=" follows, so a link such as "?a=1&copy=2" stays as it is.
// Anything else, a lone "&" included, stays as it is.
//
// Thread-safety: pure function.
#ifndef TRAWLER_TEXT_HTML_TEXT_H_
#define TRAWLER_TEXT_HTML_TEXT_H_

#include <string>
#include <string_view>

namespace trawler {

// `text` (UTF-8) with its character references decoded; the result is UTF-8.
// Example: DecodeHtmlReferences("Tom &amp; Jerry &#x4E2D;&#25991;") == "Tom & Jerry 中文".
[[nodiscard]] std::string DecodeHtmlReferences(std::string_view text);

}  // namespace trawler

#endif  // TRAWLER_TEXT_HTML_TEXT_H_
