/*
 * Turns a ResultList row of GBK cells into a Hit and works on lists of them: MakeHit decodes each
 * cell through ReadableText, reads the size through SizeBytes and the info-hash through the magnet
 * parser. SetAddress adds the download address later, and SortHits and DropRepeatedInfoHashes
 * reorder or thin a finished list.
 */
#include "search/hits.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "search/magnet.h"
#include "text/code_page.h"
#include "text/html_text.h"
#include "text/text_ops.h"

namespace trawler {
namespace {

__extension__ using Wide = unsigned __int128;

// The UTF-8 form is two bytes, so SkipSpaces and the trim in SizeBytes remove its size rather than
// one byte.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// Drops spaces and no-break spaces at the front of `text`.
std::string_view SkipSpaces(std::string_view text) {
  for (;;) {
    if (!text.empty() && text.front() == ' ') {
      text.remove_prefix(1);
    } else if (text.starts_with(kNoBreakSpace)) {
      text.remove_prefix(kNoBreakSpace.size());
    } else {
      return text;
    }
  }
}

// The power of 1024 of a unit; -1 for no unit we know.
int UnitPower(std::string_view unit) {
  static constexpr std::array<std::string_view, 5> kDecimal = {"b", "kb", "mb", "gb", "tb"};
  static constexpr std::array<std::string_view, 5> kBinary = {"", "kib", "mib", "gib", "tib"};
  const Text lower = ToLowerAscii(unit);
  for (int power = 0; power < 5; ++power) {
    // kBinary[0] is passed over by power > 0, so an empty unit gives -1; "MiB" lowers to "mib" and
    // matches kBinary[2], power 2.
    if (lower == kDecimal[power] || (power > 0 && lower == kBinary[power])) return power;
  }
  return -1;
}

}  // namespace

std::string ReadableText(const Text& gbk, bool raw) {
  std::string utf8 = GbkToUtf8(gbk);
  return raw ? utf8 : DecodeHtmlReferences(utf8);
}

int HitNumber(const TableControlsPort::Row& row) {
  int number = 0;
  // from_chars leaves number at 0 when the cell starts with no digit or overflows int, and stops
  // at the first non-digit, so "12a" gives 12.
  std::from_chars(row[0].data(), row[0].data() + row[0].size(), number);
  return number;
}

Hit MakeHit(const TableControlsPort::Row& row, const SiteDefinition& site, std::int32_t page,
            bool raw, std::string_view origin) {
  Hit hit;
  hit.site = site.siteId;
  hit.page = page;
  hit.number = HitNumber(row);
  hit.name = ReadableText(row[1], raw);
  hit.size = ReadableText(row[2], raw);
  // Decoded even with raw, so a reference such as &nbsp; between number and unit becomes the
  // no-break space that SizeBytes skips.
  hit.sizeBytes = SizeBytes(ReadableText(row[2], /*raw=*/false));
  hit.date = ReadableText(row[3], raw);
  hit.link = ReadableText(row[4], raw);
  if (!hit.link.empty() && site.detailRule == DetailRule::kLinkIsUrl) {
    hit.detailUrl = hit.link;
  } else if (!hit.link.empty() && site.detailRule == DetailRule::kLinkAfterHost) {
    hit.detailUrl = std::string(origin.empty() ? std::string_view(site.hosts.front()) : origin) +
                    "/" + hit.link;
  } else if (site.detailRule == DetailRule::kLinkIsAddress) {
    hit.infoHash = InfoHashOfMagnet(ReadableText(row[4], /*raw=*/false));
  }
  return hit;
}

void SetAddress(Hit& hit, const Text& address, bool raw) {
  const std::string decoded = ReadableText(address, /*raw=*/false);
  // The info-hash is read from the decoded text even with raw: in the raw one "&amp;" would make
  // the next key "amp;xt", which InfoHashOfMagnet does not match.
  hit.address = raw ? ReadableText(address, /*raw=*/true) : decoded;
  hit.infoHash = InfoHashOfMagnet(decoded);
}

std::optional<std::int64_t> SizeBytes(std::string_view text) {
  constexpr int kMostDigits = 26;  // keeps the arithmetic below from overflowing
  text = SkipSpaces(text);
  Wide mantissa = 0;
  int digits = 0;
  int decimals = 0;
  bool point = false;
  for (; !text.empty(); text.remove_prefix(1)) {
    const char c = text.front();
    if (c == '.' && !point && digits > 0) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (++digits > kMostDigits) return std::nullopt;
    mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
    if (point) ++decimals;
  }
  // "5." (a point with no decimals) gives nullopt here; a leading "." stops the loop at once
  // because the point needs a digit before it, so digits stays 0.
  if (digits == 0 || (point && decimals == 0)) return std::nullopt;
  text = SkipSpaces(text);
  std::string_view unit = text;
  while (!unit.empty() && (unit.back() == ' ' || unit.ends_with(kNoBreakSpace))) {
    unit.remove_suffix(unit.back() == ' ' ? 1 : kNoBreakSpace.size());
  }
  const int power = UnitPower(unit);
  if (power < 0) return std::nullopt;
  Wide divisor = 1;
  for (int i = 0; i < decimals; ++i) divisor *= 10;
  // A mantissa of at most 26 digits (below 2^87) times 1024^4 stays below 2^128.
  const Wide scaled = mantissa << (10 * power);
  // "1.1 GB": mantissa 11, one decimal so divisor 10, power 3 gives scaled 11 << 30 = 11811160064;
  // adding 5 and dividing by 10 rounds half up to 1181116006.
  const Wide bytes = (scaled + divisor / 2) / divisor;
  if (bytes > static_cast<Wide>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(bytes);
}

void SortHits(std::vector<Hit>& hits, SortKey key) {
  switch (key) {
    case SortKey::kNone:
      return;
    case SortKey::kSize:
      std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        // Missing sizes sort last: when b has none, a goes first only if it has one; when a has
        // none it never goes before b.
        if (!b.sizeBytes) return a.sizeBytes.has_value();
        return a.sizeBytes && *a.sizeBytes > *b.sizeBytes;
      });
      return;
    case SortKey::kDate:
      std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (b.date.empty()) return !a.date.empty();
        return a.date > b.date;
      });
      return;
    case SortKey::kName:
      std::stable_sort(hits.begin(), hits.end(),
                       [](const Hit& a, const Hit& b) { return a.name < b.name; });
      return;
  }
}

std::size_t DropRepeatedInfoHashes(std::vector<Hit>& hits, std::set<std::string>& seen) {
  const std::size_t before = hits.size();
  std::erase_if(
      hits, [&seen](const Hit& hit) { return hit.infoHash && !seen.insert(*hit.infoHash).second; });
  return before - hits.size();
}

}  // namespace trawler
