// ASCII scanning for the code-page files of text/ (internal: only code_page*.cc include
// this header). No ICU here: plain loops and SSE2 where the compiler offers it.
//
// Response pages are mostly ASCII, which is the same byte in UTF-8, in GBK and (widened) in
// UTF-16, so the conversions copy runs of it directly and only the stretches around other
// bytes go through the tables or ICU. Splitting there never changes the result:
// - UTF-8: a byte below 0x80 is never part of a multi-byte sequence, so a malformed
//   sequence before it decodes the same whether or not the input ends there.
// - UTF-16: an ASCII unit is never half of a surrogate pair; a lone surrogate at the end of
//   a stretch becomes "?" as it would before the ASCII unit that follows it.
// - GBK: a stretch takes a lead byte together with the byte after it, whatever that byte
//   is, so a stretch never ends between a lead byte and its trail (a trail may be ASCII).
// - The composite check: a combining mark can compose with the ASCII letter just before it,
//   so that letter goes into the stretch as well. No ASCII character is a mark, so nothing
//   composes across the end of a stretch.
//
// Thread-safety: pure functions.
#ifndef TRAWLER_TEXT_CODE_PAGE_ASCII_H_
#define TRAWLER_TEXT_CODE_PAGE_ASCII_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trawler::code_page_internal {

// Short ASCII gaps between two stretches are handed to ICU with them: a call into ICU costs
// more than converting a few ASCII bytes there.
inline constexpr std::size_t kShortAsciiGap = 16;

// The index of the first unit >= 0x80 at or after `from`, or `text.size()`. Bytes are
// tested eight at a time, UTF-16 units four at a time.
template <typename Char>
std::size_t AsciiRunEnd(std::basic_string_view<Char> text, std::size_t from) {
  static_assert(sizeof(Char) == 1 || sizeof(Char) == 2);
  constexpr std::uint64_t kNonAscii =
      sizeof(Char) == 1 ? 0x8080808080808080ULL : 0xFF80FF80FF80FF80ULL;
  constexpr std::size_t kPerWord = 8 / sizeof(Char);
  const Char* units = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
  while (i + kPerWord <= size) {
    std::uint64_t word = 0;
    std::memcpy(&word, units + i, 8);
    if ((word & kNonAscii) != 0) break;
    i += kPerWord;
  }
  while (i < size && static_cast<std::make_unsigned_t<Char>>(units[i]) < 0x80) ++i;
  return i;
}

// The end of the stretch of non-ASCII text that begins at `from` (a unit >= 0x80): the
// index of the first ASCII unit that starts a character and is followed by more than a
// short ASCII gap, or `text.size()`. With `pairs` (GBK), a lead byte takes the byte after it.
template <typename Char>
std::size_t StretchEnd(std::basic_string_view<Char> text, std::size_t from, bool pairs) {
  const std::size_t size = text.size();
  std::size_t i = from;
  while (i < size) {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(text[i]);
    if (unit >= 0x80) {
      // A GBK lead byte takes the next byte with it, whatever it is.
      i += (pairs && unit >= 0x81 && unit <= 0xFE && i + 1 < size) ? 2 : 1;
      continue;
    }
    const std::size_t asciiEnd = AsciiRunEnd(text, i);
    if (asciiEnd == size || asciiEnd - i > kShortAsciiGap) return i;
    i = asciiEnd;
  }
  return size;
}

// Copies the ASCII bytes at the start of `s[0, n)` to `narrow` and, widened, to `wide`
// (each when not null) and returns how many there were; with `kStopAtNul` a zero byte ends
// them too. Only whole blocks of 16 bytes are taken (8 without SSE2); a block that holds
// another byte is written whole but counted up to that byte, so both outputs need room for
// `n` units. What is left is for the caller.
template <bool kNarrow, bool kWide, bool kStopAtNul = false>
inline std::size_t CopyAsciiBlocks(const unsigned char* s, std::size_t n, char* narrow,
                                   char16_t* wide) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if constexpr (kNarrow) _mm_storeu_si128(reinterpret_cast<__m128i*>(narrow + i), v);
    if constexpr (kWide) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + i), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    auto stop = static_cast<unsigned>(_mm_movemask_epi8(v));
    if constexpr (kStopAtNul)
      stop |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    if (stop != 0) return i + static_cast<std::size_t>(std::countr_zero(stop));
    i += 16;
  }
#else
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
    // A zero byte in the word (the classic test: a byte that borrows when one is taken).
    if (kStopAtNul && ((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) != 0) break;
    if constexpr (kNarrow) std::memcpy(narrow + i, s + i, 8);
    if constexpr (kWide) {
      for (int k = 0; k < 8; ++k) wide[i + k] = s[i + k];
    }
    i += 8;
  }
#endif
  return i;
}

// Narrows the units at the start of `s[0, n)` that are ASCII but not U+0000 into `out`,
// eight at a time (whole blocks only, as CopyAsciiBlocks), and returns how many it took.
inline std::size_t NarrowAsciiBlocks(const char16_t* s, std::size_t n, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (i + 8 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), zero);
    const __m128i nul = _mm_cmpeq_epi16(v, zero);
    if (_mm_movemask_epi8(_mm_andnot_si128(nul, ascii)) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    i += 8;
  }
#else
  (void)s;
  (void)n;
  (void)out;
#endif
  return i;
}

// Decodes the UTF-8 character at `s[i]` (not ASCII) into `c` and returns its length, when
// it is a well-formed sequence of two or three bytes (a BMP character that is no

}  // namespace trawler::code_page_internal

#endif  // TRAWLER_TEXT_CODE_PAGE_ASCII_H_
