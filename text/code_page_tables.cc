#include "text/code_page_tables.h"

#include <string>

#include "text/code_page_compose.h"
#include "text/code_page_converters.h"

namespace trawler::code_page_internal {
namespace {

// Fills both tables in one pass over ICU's mapping, once per process.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
GbkTables BuildGbkTables() {
  GbkTables tables;
  const ConverterPtr converter = OpenConverter(Codec::kGbk);
  if (!converter) return tables;

  // Every BMP character but the surrogates, encoded in one call; `offsets` tells which
  // character each output byte came from.
  std::u16string characters;
  for (std::uint32_t c = 1; c < 0x10000; ++c) {
    if (c < 0xD800 || c > 0xDFFF) characters += static_cast<char16_t>(c);
  }
  std::string bytes(characters.size() * 2, '\0');
  std::vector<std::int32_t> offsets(bytes.size(), -1);
  {
    const UChar* from = characters.data();
    char* to = bytes.data();
    UErrorCode error = U_ZERO_ERROR;
    ucnv_fromUnicode(converter.get(), &to, bytes.data() + bytes.size(), &from,
                     characters.data() + characters.size(), offsets.data(),
                     static_cast<UBool>(true), &error);
    if (U_FAILURE(error)) return tables;
    const auto written = static_cast<std::size_t>(to - bytes.data());
    for (std::size_t i = 0; i < written; ++i) {
      if (offsets[i] < 0) return tables;
      const char16_t c = characters[static_cast<std::size_t>(offsets[i])];
      const auto b = static_cast<unsigned char>(bytes[i]);
      const bool second = i > 0 && offsets[i - 1] == offsets[i];
      tables.toGbk[c] = second ? static_cast<std::uint16_t>(tables.toGbk[c] << 8 | b) : b;
    }
  }
  for (std::uint32_t c = 0x80; c < 0x10000; ++c) {
    if (tables.toGbk[c] == kViaIcu) return tables;  // the sentinel would be ambiguous
    if (IsCombiningMark(static_cast<UChar32>(c)) || (c >= 0xD800 && c <= 0xDFFF)) {
      tables.toGbk[c] = kViaIcu;
    }
  }

  // Every pair of a lead byte and a trail byte, each pair followed by a line feed so that a
  // pair that is not one character cannot pull the next pair out of step.
  ucnv_reset(converter.get());
  std::string pairs;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      pairs += static_cast<char>(lead);
      pairs += static_cast<char>(trail);
      pairs += '\n';
    }
  }
  std::u16string units(pairs.size(), u'\0');
  std::vector<std::int32_t> unitOffsets(units.size(), -1);
  const char* from = pairs.data();
  UChar* to = units.data();
  UErrorCode error = U_ZERO_ERROR;
  ucnv_toUnicode(converter.get(), &to, units.data() + units.size(), &from,
                 pairs.data() + pairs.size(), unitOffsets.data(), static_cast<UBool>(true), &error);
  if (U_FAILURE(error)) return tables;
  const auto written = static_cast<std::size_t>(to - units.data());
  // A pair is one character when exactly one unit comes from its lead byte, none from its
  // trail byte, and that unit is neither U+FFFD nor half of a surrogate pair.
  std::vector<int> fromLead(pairs.size(), 0);
  std::vector<bool> fromTrail(pairs.size(), false);
  for (std::size_t i = 0; i < written; ++i) {
    const auto at = static_cast<std::size_t>(unitOffsets[i]);
    if (unitOffsets[i] < 0 || at >= pairs.size()) return tables;
    if (at % 3 == 0) ++fromLead[at];
    if (at % 3 == 1) fromTrail[at] = true;
  }
  for (std::size_t i = 0; i < written; ++i) {
    const auto at = static_cast<std::size_t>(unitOffsets[i]);
    const char16_t unit = units[i];
    if (at % 3 != 0 || fromLead[at] != 1 || fromTrail[at + 1] || unit == 0xFFFD ||
        (unit >= 0xD800 && unit <= 0xDFFF)) {
      continue;
    }
    const auto lead = static_cast<unsigned char>(pairs[at]);
    const auto trail = static_cast<unsigned char>(pairs[at + 1]);
    tables.fromGbk[static_cast<std::size_t>(lead - 0x81) << 8 | trail] = unit;
  }
  tables.ready = true;
  return tables;
}

}  // namespace

const GbkTables* Tables() {
  static const GbkTables tables = BuildGbkTables();
  return tables.ready ? &tables : nullptr;
}

bool GbkHasPair(std::int32_t c) {
  const GbkTables* tables = Tables();
  return tables != nullptr && c >= 0 && c < 0x10000 &&
         tables->toGbk[static_cast<std::size_t>(c)] > 0xFF;
}

}  // namespace trawler::code_page_internal
