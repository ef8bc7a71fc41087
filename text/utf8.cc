/*
 * Decodes one UTF-8 sequence strictly, leaving the position untouched on any malformed input.
 * Encodes code points, writing U+FFFD for values it cannot encode, and formats numbers in
 * upper-case hex for messages.
 */
#include "text/utf8.h"

namespace trawler {

std::optional<char32_t> DecodeUtf8At(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return char32_t{lead};
  }
  int length = 0;
  char32_t value = 0;
  char32_t least = 0;  // the smallest value of this length: anything below is overlong
  // The lead byte fixes the sequence length and its payload bits; C0 and C1 are excluded because
  // they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte, C0/C1 (always overlong) or F5-FF
  }
  // The caller guarantees pos < size, so this subtraction cannot wrap; a truncated sequence fails
  // before any continuation byte is read.
  if (text.size() - pos < static_cast<std::size_t>(length)) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms show only once the value is assembled: E0 80 80 gives 0, below the three-byte
  // least of 0x800.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  pos += length;
  return value;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string UpperHex(std::uint32_t value, std::size_t minDigits) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string digits;
  // The do-while gives one digit even for value 0 with minDigits 0; each digit goes in front, so
  // the lowest nibble ends up last.
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0 || digits.size() < minDigits);
  return digits;
}

std::string CodePointName(char32_t c) { return "U+" + UpperHex(c, 4); }

}  // namespace trawler
