// GBK lookup tables for the code-page files of text/ (internal: only code_page*.cc include
// this header).
//
// ICU converts character by character through several layers of calls, and a result page
// holds thousands of short stretches of Chinese text; each is converted twice on its way
// into the regex engine and its names a third time on the way out. So ICU is asked only
// once per process: two tables, filled from ICU's own GBK converter on first use, give each
// BMP character's GBK bytes and each GBK pair's character. A stretch that holds anything
// the tables do not cover (a combining mark, a surrogate, a four-byte or malformed UTF-8
// sequence, a GBK byte that is not the lead of a mapped pair) goes through ICU, so the
// result never differs from ICU's.
//
// Thread-safety: the tables are filled once (thread-safe static initialisation) and only
// read after that, by any number of threads.
#ifndef TRAWLER_TEXT_CODE_PAGE_TABLES_H_
#define TRAWLER_TEXT_CODE_PAGE_TABLES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trawler::code_page_internal {

// The toGbk value of a character that the tables do not convert: a combining mark (which
// sends its stretch to ICU for composing) and a surrogate. No character above ASCII has the
// GBK form 0x01, so the value is free.
inline constexpr std::uint16_t kViaIcu = 1;

struct GbkTables {
  // BMP code point -> its GBK form: a pair as lead << 8 | trail, a single byte as itself
  // ("?" for a character outside GBK); 0 for no bytes at all (ICU drops a default-ignorable
  // character that GBK lacks, such as U+200B, rather than writing "?"); kViaIcu for a
  // combining mark (IsCombiningMark) or a surrogate.
  std::vector<std::uint16_t> toGbk = std::vector<std::uint16_t>(0x10000, 0);
  // (lead - 0x81) << 8 | trail -> the character of that GBK pair; 0 when the pair is not
  // one mapped character.
  std::vector<char16_t> fromGbk = std::vector<char16_t>(0x7E << 8, 0);
  bool ready = false;

  // The character of the pair `lead` (0x81-0xFE) `trail`, or 0 (as fromGbk).
  [[nodiscard]] char16_t FromPair(unsigned char lead, unsigned char trail) const {
    return fromGbk[static_cast<std::size_t>(lead - 0x81) << 8 | trail];
  }
};

// The tables, filled on first use; null when ICU could not fill them (every stretch then
// goes through ICU).
[[nodiscard]] const GbkTables* Tables();

// Whether GBK holds the code point `c` as a two-byte character (what a composed character
// must be to be written); false when the tables could not be filled.
[[nodiscard]] bool GbkHasPair(std::int32_t c);

// The number of bytes of `gbk` (a toGbk value other than kViaIcu): what PutGbk writes.
constexpr std::size_t GbkLength(std::uint16_t gbk) { return gbk > 0xFF ? 2 : gbk != 0 ? 1 : 0; }

// Writes `gbk` (a toGbk value other than kViaIcu) at `to`; returns the end of what it wrote.
inline char* PutGbk(char* to, std::uint16_t gbk) {
  if (gbk > 0xFF) *to++ = static_cast<char>(gbk >> 8);
  if (gbk != 0) *to++ = static_cast<char>(gbk & 0xFF);
  return to;
}

}  // namespace trawler::code_page_internal

#endif  // TRAWLER_TEXT_CODE_PAGE_TABLES_H_
