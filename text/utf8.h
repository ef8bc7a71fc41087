// UTF-8 at the program's edges: reading what a user typed strictly, writing
// characters that the output produces itself (from character references), and naming
// bytes and code points in hex for messages.
//
// Thread-safety: pure functions.
#ifndef TRAWLER_TEXT_UTF8_H_
#define TRAWLER_TEXT_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trawler {

// The code point that starts at `text[pos]`, with `pos` moved past it; nullopt (and `pos`
// unchanged) when the bytes there are not well-formed UTF-8: a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate (U+D800-U+DFFF) or a value above
// U+10FFFF. `pos` must be below text.size().
// Example: text "\xC3\xA9x", pos 0 gives U+00E9 and pos 2.
[[nodiscard]] std::optional<char32_t> DecodeUtf8At(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF is written as U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

// `value` in upper-case hex digits, at least `minDigits` of them (zeros in front).
// Example: UpperHex(0xA, 2) == "0A"; UpperHex(0x1F3AC, 4) == "1F3AC".
[[nodiscard]] std::string UpperHex(std::uint32_t value, std::size_t minDigits);

// "U+XXXX", at least four upper-case hex digits.
// Example: CodePointName(0x1F3AC) == "U+1F3AC".
[[nodiscard]] std::string CodePointName(char32_t c);

}  // namespace trawler

#endif  // TRAWLER_TEXT_UTF8_H_
