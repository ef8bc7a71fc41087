// Fuzzes the decoding of HTML character references in page text (text/html_text.h), which
// comes from the sites and so from anybody.
// - Nothing crashes.
// - Valid UTF-8 in gives valid UTF-8 out: no reference decodes to a surrogate, a number
//   beyond U+10FFFF or a cut-off sequence.
// - The text never grows by more than a fifth: the longest expansion is "&nGt;" (5 bytes)
//   to U+226B U+20D2 (6 bytes); every other reference is at most as long decoded.
// - Text without "&" comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "text/html_text.h"

namespace {

using trawler::fuzz::Check;

// True when `text` is well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto trail = static_cast<unsigned char>(text[i + k]);
      if ((trail & 0xC0u) != 0x80u) return false;
      code = (code << 6u) | (trail & 0x3Fu);
    }
    const char32_t smallest = length == 3 ? 0x800 : (length == 4 ? 0x10000 : 0x80);
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = trawler::DecodeHtmlReferences(text);
  Check(decoded.size() * 5 <= text.size() * 6, "decoding grew the text by more than a fifth");
  if (IsValidUtf8(text)) Check(IsValidUtf8(decoded), "valid UTF-8 decoded to invalid UTF-8");
  if (text.find('&') == std::string_view::npos) {
    Check(decoded == text, "text without a reference changed");
  }
  return 0;
}
