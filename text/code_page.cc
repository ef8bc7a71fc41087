// The public routines of the code pages (see code_page.h). The work is split by job:
// code_page_converters (ICU converters per thread), code_page_tables (the GBK lookup
// tables), code_page_compose (base + mark), code_page_ascii (ASCII runs and blocks); this
// file puts them together, with the one pass to GBK that serves UTF-8 and UTF-16 alike.
#include "text/code_page.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "text/code_page_ascii.h"
#include "text/code_page_compose.h"
#include "text/code_page_converters.h"
#include "text/code_page_tables.h"

namespace trawler {
namespace {

using namespace code_page_internal;

// The UTF-16 code units of a wide buffer (UTF-16LE bytes); a final odd byte is dropped.
std::u16string UnitsOf(std::string_view wide) {
  std::u16string units(wide.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(wide[2 * i]) |
                                     static_cast<unsigned char>(wide[2 * i + 1]) << 8);
  }
  return units;
}

// A wide buffer (UTF-16LE bytes) of `units`, with `totalUnits` units in all; the units
// beyond `units` are zero.
Bytes WideBytesOf(std::u16string_view units, std::size_t totalUnits) {
  Bytes bytes(2 * totalUnits, '\0');
  for (std::size_t i = 0; i < units.size() && i < totalUnits; ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return bytes;
}

// Encodes UTF-16 to GBK with ICU alone (after composing); the text ends before the first
// U+0000. The plain conversion, which the fast pass below must equal.
Text WideToGbk(std::u16string_view wide) {
  wide = wide.substr(0, wide.find(u'\0'));
  std::u16string composed(wide);
  composed.resize(ComposePairs(composed.data(), composed.size()));
  return Encode(Codec::kGbk, composed);
}

// Decodes the UTF-8 character at `s[i]` (not ASCII) into `c` and returns its length, when
// it is a well-formed sequence of two or three bytes (a BMP character that is no
// surrogate); 0 for anything else (four bytes, malformed), which ICU then takes.
inline std::size_t DecodeUtf8Bmp(const unsigned char* s, std::size_t i, std::size_t n,
                                 char16_t& c) {
  const unsigned b = s[i];
  // Three bytes first: the Chinese text of a page. The lead's range and the trails' top
  // bits make it well formed but for an overlong form, ruled out by the smallest value.
  if ((b & 0xF0u) == 0xE0u && i + 2 < n) {
    const unsigned b1 = s[i + 1];
    const unsigned b2 = s[i + 2];
    const unsigned value = (b & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
    // The four tests are joined with & on purpose: no branch per test in the hot loop.
    // NOLINTBEGIN(readability-implicit-bool-conversion)
    if (((b1 & 0xC0u) == 0x80u) & ((b2 & 0xC0u) == 0x80u) & (value >= 0x800u) &
        (value - 0xD800u >= 0x800u)) {
      // NOLINTEND(readability-implicit-bool-conversion)
      c = static_cast<char16_t>(value);
      return 3;
    }
    return 0;
  }
  if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
    c = static_cast<char16_t>((b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu));
    return 2;
  }
  return 0;
}

// What the pass to GBK needs to know of its input, UTF-8 bytes or UTF-16 units.
struct Utf8Input {
  using Unit = char;
  // GBK never takes more bytes than UTF-8 for the same text (at most two bytes for a
  // character of two or more UTF-8 bytes, one "?" per malformed byte).
  static constexpr std::size_t kGbkBytesPerUnit = 1;

  // Copies the whole blocks of ASCII (no zero) at the start of `s[0, n)` to `out`; returns
  // how many units that was (CopyAsciiBlocks).
  static std::size_t CopyAscii(const Unit* s, std::size_t n, char* out) {
    return CopyAsciiBlocks<true, false, true>(reinterpret_cast<const unsigned char*>(s), n, out,
                                              nullptr);
  }
  // The character at `s[i]` (not ASCII) and its length in units, when the tables may take
  // it; 0 when ICU must.
  static std::size_t Next(const Unit* s, std::size_t i, std::size_t n, char16_t& c) {
    return DecodeUtf8Bmp(reinterpret_cast<const unsigned char*>(s), i, n, c);
  }
  // Where the character that ends before `i` begins (not before `floor`).
  static std::size_t CharacterBefore(const Unit* s, std::size_t i, std::size_t floor) {
    std::size_t from = i - 1;
    while (from > floor && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) --from;
    return from;
  }
  // Decodes `stretch` into `wide` from its start; the number of units, or nullopt when ICU
  // cannot convert.
  std::optional<std::size_t> Widen(std::string_view stretch, std::u16string& wide) {
    if (utf8 == nullptr) utf8 = CachedConverter(Codec::kUtf8);
    if (utf8 == nullptr) return std::nullopt;
    if (wide.size() < stretch.size()) wide.resize(stretch.size());
    return DecodeInto(utf8, stretch, wide, 0);
  }

  UConverter* utf8 = nullptr;
};

struct Utf16Input {
  using Unit = char16_t;
  static constexpr std::size_t kGbkBytesPerUnit = 2;

  static std::size_t CopyAscii(const Unit* s, std::size_t n, char* out) {
    return NarrowAsciiBlocks(s, n, out);
  }
  // A surrogate is looked up as well: the tables send it to ICU.
  static std::size_t Next(const Unit* s, std::size_t i, std::size_t /*n*/, char16_t& c) {
    c = s[i];
    return 1;
  }
  // Each character the pass converts in place is one unit.
  static std::size_t CharacterBefore(const Unit* /*s*/, std::size_t i, std::size_t /*floor*/) {
    return i - 1;
  }
  static std::optional<std::size_t> Widen(std::u16string_view stretch, std::u16string& wide) {
    wide.assign(stretch);
    return stretch.size();
  }
};

// The pass to GBK of Utf8ToGbk and Utf16ToGbk: ASCII as it stands (in blocks where it
// can), other characters one by one through the tables, and ICU (with composing) only for a
// stretch that holds what the tables leave to it (a mark, a surrogate, a four-byte or
// malformed UTF-8 sequence). The converters are fetched only then: most texts are ASCII and
// table characters. The text ends before its first zero unit, which the pass stops at.
// One pass with its fast paths inline (ASCII blocks, table characters, ICU stretches):
// split up, it would pay a call per character.
template <typename Input>
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
Text ToGbk(std::basic_string_view<typename Input::Unit> text) {
  using Unit = typename Input::Unit;
  using Value = std::make_unsigned_t<Unit>;
  Input input;
  const Unit* s = text.data();
  std::size_t n = text.size();
  // EncodeInto grows `out` should the bound ever not hold.
  Text out(Input::kGbkBytesPerUnit * n, '\0');
  std::size_t used = 0;
  const GbkTables* tables = nullptr;
  UConverter* gbk = nullptr;
  // Everything from `inPlace` to `i` was converted in place (ASCII or through the tables).
  // When ICU must take a stretch, it takes the last of those characters along (a mark may
  // compose with it), found again by stepping back from `i`.
  std::size_t inPlace = 0;
  bool cut = false;     // `text` already ends before its first zero unit
  std::u16string wide;  // scratch for the stretches ICU takes
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii =
        Input::CopyAscii(s + i, std::min(n - i, out.size() - used), out.data() + used);
    i += ascii;
    used += ascii;
    if (i == n) break;
    if (static_cast<Value>(s[i]) < 0x80) {
      if (s[i] == 0) break;
      out[used++] = static_cast<char>(s[i++]);
      continue;
    }
    // A run of other characters, one at a time, through the tables.
    if (tables == nullptr) tables = Tables();
    bool viaIcu = tables == nullptr;
    while (!viaIcu && i < n && static_cast<Value>(s[i]) >= 0x80) {
      char16_t c = 0;
      const std::size_t length = Input::Next(s, i, n, c);
      const std::uint16_t form = tables->toGbk[c];
      if (length == 0 || form == kViaIcu) {
        viaIcu = true;
        break;
      }
      used = static_cast<std::size_t>(PutGbk(out.data() + used, form) - out.data());
      i += length;
    }
    if (!viaIcu) continue;
    if (gbk == nullptr) gbk = CachedConverter(Codec::kGbk);
    if (gbk == nullptr) return {};
    if (!cut) {
      // Nothing before `i` is a zero unit, so the cut keeps all that was read.
      text = text.substr(0, std::min(text.size(), text.find(Unit{0})));
      n = text.size();
      cut = true;
    }
    // ICU takes the stretch from the character before (the base a mark may compose with)
    // to the next long ASCII run; that character's bytes are taken back out of `out`.
    std::size_t from = i;
    if (i > inPlace) {
      from = Input::CharacterBefore(s, i, inPlace);
      char16_t c = static_cast<Value>(s[from]);
      if (c >= 0x80) Input::Next(s, from, n, c);
      used -= GbkLength(c < 0x80 ? c : tables->toGbk[c]);
    }
    const std::size_t end = StretchEnd(text, i, false);
    const std::optional<std::size_t> units = input.Widen(text.substr(from, end - from), wide);
    if (!units) return {};
    const std::size_t composed = ComposePairs(wide.data(), *units);
    used = EncodeInto(gbk, std::u16string_view(wide.data(), composed), out, used);
    i = end;
    inPlace = end;
  }
  out.resize(used);
  return out;
}

}  // namespace

Text UrlEncode(std::string_view text, bool keepPlain, bool utf8First) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  const Text source = utf8First ? GbkToUtf8(text) : MakeText(text);
  Text result;
  result.reserve(source.size() * 3);
  for (const char ch : source) {
    const auto b = static_cast<unsigned char>(ch);
    const bool plain = b == '-' || b == '.' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                       (b >= 'a' && b <= 'z');
    if (keepPlain && plain) {
      result += ch;
    } else {
      result += '%';
      result += kHex[b >> 4];
      result += kHex[b & 0x0F];
    }
  }
  return result;
}

Text GbkToUtf8(std::string_view text) {
  return UnicodeToAnsi(AnsiToUnicode(text, kCodePageGbk), kCodePageUtf8);
}

Bytes AnsiToUnicode(std::string_view text, int codePage) {
  Codec codec{};
  const Text source = MakeText(text);
  if (source.empty() || !CodecOf(codePage, &codec)) return {};
  // The buffer holds the text's units in the system code page plus a zero unit. Decoding
  // with another code page may need more units; the buffer then grows to hold them all,
  // rather than cutting the text short.
  const std::u16string system = Decode(Codec::kGbk, source);
  const std::size_t sizedUnits = system.size() + 1;
  if (codec == Codec::kGbk) return WideBytesOf(system, sizedUnits);
  const std::u16string units = Decode(codec, source);
  return WideBytesOf(units, std::max(sizedUnits, units.size() + 1));
}

Text UnicodeToAnsi(std::string_view wide, int codePage) {
  Codec codec{};
  if (!CodecOf(codePage, &codec)) return {};
  std::u16string units = UnitsOf(wide);
  units.resize(std::min(units.size(), units.find(u'\0')));
  // The result is the complete conversion. The text's size in the system code page, doubled,
  // would not hold the UTF-8 form of some GBK texts (the single byte 0x80 is the three
  // UTF-8 bytes of U+20AC), and a keyword cut short would search for something else.
  return MakeText(Encode(codec, units));
}

Text Utf8ToGbk(std::string_view data) { return ToGbk<Utf8Input>(data); }

Bytes Utf8ToUnicode(std::string_view data) {
  const std::u16string units = Decode(Codec::kUtf8, data);
  return WideBytesOf(units, units.size());
}

Text UnicodeToGbk(std::string_view wide) { return WideToGbk(UnitsOf(wide)); }

std::u16string GbkToUtf16(std::string_view text) {
  UConverter* gbk = CachedConverter(Codec::kGbk);
  if (gbk == nullptr || text.empty()) return {};
  const GbkTables* tables = Tables();
  // One unit per byte at most (a pair gives one unit, anything malformed one U+FFFD a byte).
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::u16string out(n, u'\0');
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii = CopyAsciiBlocks<false, true>(
        s + i, std::min(n - i, out.size() - used), nullptr, out.data() + used);
    i += ascii;
    used += ascii;
    if (i == n) break;
    if (s[i] < 0x80) {
      out[used++] = s[i++];
      continue;
    }
    // A run of pairs, one at a time.
    while (tables != nullptr && i + 1 < n && s[i] >= 0x81 && s[i] <= 0xFE) {
      const char16_t c = tables->FromPair(s[i], s[i + 1]);
      if (c == 0) break;
      out[used++] = c;
      i += 2;
    }
    if (i == n || s[i] < 0x80) continue;
    // Anything else (a pair GBK does not map, a lone byte) goes to ICU up to the next long
    // ASCII run; a lead byte always takes the byte after it along.
    const std::size_t end = StretchEnd(text, i, true);
    used = DecodeInto(gbk, text.substr(i, end - i), out, used);
    i = end;
  }
  out.resize(used);
  return out;
}

Text Utf16ToGbk(std::u16string_view text) { return ToGbk<Utf16Input>(text); }

std::size_t GbkOffsetOfUnit(std::string_view text, std::size_t unitIndex) {
  // The same walk as GbkToUtf16 (ASCII, table pairs, ICU for the stretches it takes), so the
  // units are counted exactly as it makes them, malformed bytes included; it ends at the
  // unit sought.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const GbkTables* tables = Tables();
  std::u16string wide;
  std::vector<std::int32_t> offsets;
  std::size_t i = 0;
  std::size_t units = 0;  // the units of text[0, i)
  while (i < n && units < unitIndex) {
    if (s[i] < 0x80) {
      const std::size_t end = std::min(AsciiRunEnd(text, i), i + (unitIndex - units));
      units += end - i;
      i = end;
      continue;
    }
    if (tables != nullptr && i + 1 < n && s[i] >= 0x81 && s[i] <= 0xFE &&
        tables->FromPair(s[i], s[i + 1]) != 0) {
      i += 2;
      ++units;
      continue;
    }
    UConverter* gbk = CachedConverter(Codec::kGbk);
    if (gbk == nullptr) return i;
    const std::size_t end = StretchEnd(text, i, true);
    wide.resize(end - i);
    const std::size_t decoded = DecodeInto(gbk, text.substr(i, end - i), wide, 0, &offsets);
    if (unitIndex - units < decoded) {
      return i + static_cast<std::size_t>(std::max(0, offsets[unitIndex - units]));
    }
    units += decoded;
    i = end;
  }
  return i;
}

}  // namespace trawler
