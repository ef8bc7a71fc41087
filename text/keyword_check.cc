#include "text/keyword_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "text/code_page.h"
#include "text/utf8.h"

namespace trawler {
namespace {

constexpr std::size_t kNamedAtMost = 5;

bool SurvivesGbk(std::string_view text) { return GbkToUtf8(Utf8ToGbk(text)) == text; }

// Characters that would upset a terminal when printed bare: controls, and the invisible
// ones that reorder or join text. They are named by number only.
bool Printable(char32_t c) {
  if (c < 0xA0) return false;
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E)) return false;
  if ((c >= 0x2060 && c <= 0x206F) || c == 0xFEFF) return false;
  return true;
}

// `text` (UTF-8) with every character that would act on a terminal (C0 and C1 controls, DEL,
// the invisible ones that reorder text) written as "<U+XXXX>", so that echoing a keyword back
// never moves the cursor or changes colours.
std::string ShownSafely(std::string_view text) {
  std::string shown;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = DecodeUtf8At(text, pos);
    if (!c) {
      shown += "<byte 0x" + UpperHex(static_cast<unsigned char>(text[start]), 2) + ">";
      pos = start + 1;
      continue;
    }
    const bool plainAscii = *c >= 0x20 && *c < 0x7F;
    if (plainAscii || Printable(*c)) {
      shown += text.substr(start, pos - start);
    } else {
      shown += "<" + CodePointName(*c) + ">";
    }
  }
  return shown;
}

// "A", "A and B", "A, B and C", with "and N more" for what is beyond kNamedAtMost.
std::string List(const std::vector<std::string>& items) {
  const std::size_t shown = std::min(items.size(), kNamedAtMost);
  std::string text;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += i + 1 == shown && shown == items.size() ? " and " : ", ";
    text += items[i];
  }
  if (items.size() > shown) text += " and " + std::to_string(items.size() - shown) + " more";
  return text;
}

}  // namespace

std::string GbkTextProblem(std::string_view text, std::string_view what) {
  std::vector<std::string> badBytes;
  std::vector<std::string> badCharacters;
  std::vector<char32_t> seen;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = DecodeUtf8At(text, pos);
    if (!c) {
      const auto byte = static_cast<unsigned char>(text[start]);
      badBytes.push_back("byte 0x" + UpperHex(byte, 2) + " at position " +
                         std::to_string(start + 1));
      pos = start + 1;
      continue;
    }
    if (std::find(seen.begin(), seen.end(), *c) != seen.end()) continue;
    seen.push_back(*c);
    const std::string_view character = text.substr(start, pos - start);
    if (!SurvivesGbk(character)) {
      std::string name = CodePointName(*c);
      if (Printable(*c)) name += " (" + std::string(character) + ")";
      badCharacters.push_back(name);
    }
  }
  const std::string subject(what);
  if (!badBytes.empty()) {
    return subject + " is not valid UTF-8 (" + List(badBytes) +
           "): the sites would be searched for something else";
  }
  if (SurvivesGbk(text)) return {};  // searched as typed
  const std::string sentAs = ShownSafely(GbkToUtf8(Utf8ToGbk(text)));
  if (badCharacters.empty()) {
    // Each character passes alone, but not together: a mark that GBK joins with the letter
    // before it.
    return subject +
           " changes in GBK (the code page the sites are searched in): it would be searched "
           "as '" +
           sentAs + "'";
  }
  return subject + " holds " + List(badCharacters) + ", which GBK (the code page the " +
         "sites are searched in) cannot hold: it would be searched as '" + sentAs + "'";
}

}  // namespace trawler
