#include "text/code_page_compose.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "text/code_page_tables.h"

namespace trawler::code_page_internal {
namespace {

const icu::Normalizer2* Nfc() {
  static const icu::Normalizer2* const nfc = [] {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(error);
    return U_SUCCESS(error) ? instance : nullptr;
  }();
  return nfc;
}

}  // namespace

bool IsCombiningMark(UChar32 c) {
  // No mark lies below U+0300 or among the CJK ideographs (U+3400-U+9FFF): these tests keep
  // the common characters of a page off ICU.
  if (c < 0x300 || (c >= 0x3400 && c < 0xA000)) return false;
  return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// One walk that reads code points and writes the composed ones in place.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::size_t ComposePairs(char16_t* units, std::size_t length) {
  const icu::Normalizer2* nfc = Nfc();
  if (nfc == nullptr) return length;
  std::size_t read = 0;
  std::size_t write = 0;
  std::size_t lastStart = 0;  // where the last written code point begins
  UChar32 last = -1;          // the last written code point, -1 before the first
  while (read < length) {
    UChar32 c = 0;
    U16_NEXT(units, read, length, c);
    if (last >= 0 && IsCombiningMark(c)) {
      // Composed only into a character that GBK holds: otherwise the base would be lost
      // in the "?" written for the composite.
      const UChar32 composite = nfc->composePair(last, c);
      if (composite >= 0 && GbkHasPair(composite)) {
        // A composite never needs more units than the pair it replaces.
        write = lastStart;
        U16_APPEND_UNSAFE(units, write, composite);
        last = composite;
        continue;
      }
    }
    lastStart = write;
    U16_APPEND_UNSAFE(units, write, c);
    last = c;
  }
  return write;
}

}  // namespace trawler::code_page_internal
