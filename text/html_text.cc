#include "text/html_text.h"

#include <algorithm>
#include <array>

#include "text/utf8.h"

namespace trawler {
namespace {

struct NamedReference {
  std::string_view name;  // with its ";", or without for the legacy forms
  std::string_view characters;
};

constexpr auto kNamedReferences = std::to_array<NamedReference>({
#include "text/html_entities.inc"
});

// What HTML puts at 0x80-0x9F of a numeric reference (windows-1252); 0 where it keeps the
// number.
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const NamedReference* FindNamed(std::string_view name) {
  const auto* const found =
      std::ranges::lower_bound(kNamedReferences, name, {}, &NamedReference::name);
  return found != kNamedReferences.end() && found->name == name ? found : nullptr;
}

// Decodes the numeric reference whose "&#" starts at `text[at]`; returns the length it
// covers, 0 when there is none (no digit after "&#" or "&#x").
std::size_t DecodeNumeric(std::string_view text, std::size_t at, std::string& out) {
  std::size_t pos = at + 2;
  const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
  if (hex) ++pos;
  const std::size_t digitsStart = pos;
  char32_t value = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos], hex);
    if (digit < 0) break;
    // Past the largest code point the value only has to stay too large.
    value = std::min<char32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
  }
  if (pos == digitsStart) return 0;
  if (pos < text.size() && text[pos] == ';') ++pos;
  if (value == 0) {
    value = 0xFFFD;
  } else if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0) {
    value = kWindows1252[value - 0x80];
  }
  AppendUtf8(out, value);  // surrogates and values above U+10FFFF become U+FFFD there
  return pos - at;
}

// Decodes the named reference whose "&" is at `text[at]`; returns the length it covers, 0
// when there is none.
std::size_t DecodeNamed(std::string_view text, std::size_t at, std::string& out) {
  std::size_t end = at + 1;
  while (end < text.size() && IsAsciiAlnum(text[end])) ++end;
  if (end == at + 1) return 0;
  const std::string_view word = text.substr(at + 1, end - at - 1);
  if (end < text.size() && text[end] == ';') {
    if (const NamedReference* named = FindNamed(text.substr(at + 1, end - at))) {
      out += named->characters;
      return end + 1 - at;
    }
  }
  if (end < text.size() && text[end] == '=') return 0;
  if (const NamedReference* legacy = FindNamed(word)) {
    out += legacy->characters;
    return end - at;
  }
  return 0;
}

}  // namespace

std::string DecodeHtmlReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at)) {
    std::string decoded;
    const bool numeric = at + 1 < text.size() && text[at + 1] == '#';
    const std::size_t length =
        numeric ? DecodeNumeric(text, at, decoded) : DecodeNamed(text, at, decoded);
    if (length == 0) {
      ++at;
      continue;
    }
    out.append(text.substr(done, at - done));
    out += decoded;
    at += length;
    done = at;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace trawler
