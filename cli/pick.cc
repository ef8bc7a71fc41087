/*
 * Turns a list of hits into a numbered, aligned text table and reads the typed reply back into hit
 * numbers. PickTable builds every cell first, measures each column's widest display width, then
 * narrows only the name column to what the terminal has left. ReadPickAnswer splits the reply with
 * AnswerItems and parses each item, plain or A-B, with Number. Row i of the table carries the
 * number i + 1, which is the range ReadPickAnswer checks against count.
 */
#include "cli/pick.h"

#include <algorithm>
#include <charconv>

#include "cli/colour.h"
#include "cli/output.h"
#include "cli/text_width.h"

namespace trawler {
namespace {

// A name column is never narrower than this, even when the other columns already fill the
// terminal, so a line may then run past `columns`.
constexpr std::size_t kLeastNameWidth = 10;
constexpr std::string_view kGap = "  ";

// The whole text must be a decimal int: "12" gives 12, while "", "1x", " 1" and values beyond int
// give nullopt, because from_chars must succeed and also stop at the end.
std::optional<int> Number(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// `text` right-aligned in `width` columns.
std::string RightAligned(std::string_view text, std::size_t width) {
  const std::size_t used = DisplayWidth(text);
  // Text as wide as `width` or wider comes back unpadded and is never cut.
  return std::string(used < width ? width - used : 0, ' ') + std::string(text);
}

// The items of an answer: the texts between commas and white space.
std::vector<std::string_view> AnswerItems(std::string_view answer) {
  std::vector<std::string_view> items;
  for (std::size_t pos = 0; pos < answer.size();) {
    const std::size_t end = answer.find_first_of(", \t\r\n", pos);
    const std::string_view item = answer.substr(pos, end - pos);
    if (!item.empty()) items.push_back(item);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return items;
}

}  // namespace

PickAnswer ReadPickAnswer(std::string_view answer, int count) {
  PickAnswer result;
  const std::vector<std::string_view> items = AnswerItems(answer);
  // An answer of only separators has no items, so it counts as quit, like an empty one.
  if (items.empty() ||
      (items.size() == 1 && (items[0] == "q" || items[0] == "Q" || items[0] == "quit"))) {
    result.quit = true;
    return result;
  }
  // Every failure goes through here, so numbers gathered from earlier items are dropped and error
  // and numbers never both hold something.
  const auto fail = [&result](std::string error) {
    result.numbers.clear();
    result.error = std::move(error);
    return result;
  };
  for (const std::string_view item : items) {
    // Without a dash both ends are the same number. "1-2-3" fails because "2-3" is not a whole
    // number, and "-3" fails because its first part is empty.
    const std::size_t dash = item.find('-');
    const std::optional<int> first = Number(item.substr(0, dash));
    const std::optional<int> last =
        dash == std::string_view::npos ? first : Number(item.substr(dash + 1));
    if (!first || !last || *first > *last) {
      // Appended, not "'" + ...: GCC 12's -Wrestrict sees an overlap there that is not.
      std::string error(1, '\'');
      error += PlainField(item);
      return fail(error + "' is not a hit number or a range such as 1-3");
    }
    for (const int n : {*first, *last}) {
      if (n < 1 || n > count) {
        return fail("there is no hit " + std::to_string(n) + ": the list has " +
                    std::to_string(count));
      }
    }
    // Duplicates keep their first place: "2, 1-3" gives 2, 1, 3.
    for (int n = *first; n <= *last; ++n) {
      if (std::find(result.numbers.begin(), result.numbers.end(), n) == result.numbers.end()) {
        result.numbers.push_back(n);
      }
    }
  }
  return result;
}

std::string PickTable(std::span<const Hit> hits, bool showSite, std::size_t columns, bool color) {
  struct Cells {
    std::string number, site, name, size, date;
  };
  std::vector<Cells> rows;
  rows.reserve(hits.size() + 1);
  // Row 0 is the heading. Its cells are measured too, so a column is at least as wide as its
  // title.
  rows.push_back({"#", "site", "name", "size", "date"});
  for (std::size_t i = 0; i < hits.size(); ++i) {
    rows.push_back({std::to_string(i + 1), std::to_string(hits[i].site), PlainField(hits[i].name),
                    PlainField(hits[i].size), PlainField(hits[i].date)});
  }
  std::size_t numberWidth = 0;
  std::size_t siteWidth = 0;
  std::size_t nameWidth = 0;
  std::size_t sizeWidth = 0;
  for (const Cells& row : rows) {
    numberWidth = std::max(numberWidth, DisplayWidth(row.number));
    siteWidth = std::max(siteWidth, DisplayWidth(row.site));
    nameWidth = std::max(nameWidth, DisplayWidth(row.name));
    sizeWidth = std::max(sizeWidth, DisplayWidth(row.size));
  }
  std::size_t dateWidth = 0;
  for (const Cells& row : rows) dateWidth = std::max(dateWidth, DisplayWidth(row.date));
  // What the columns other than the name take, gaps included.
  const std::size_t others = numberWidth + (showSite ? kGap.size() + siteWidth : 0) +
                             3 * kGap.size() + sizeWidth + dateWidth;
  // Example: widths of 2 (number), 6 (size) and 10 (date) with no site give others = 2 + 3*2 + 6 +
  // 10 = 24, so 80 columns leave 56 for names.
  const std::size_t room = columns > others ? columns - others : 0;
  // Names narrower than the room keep their own width. The floor of kLeastNameWidth matters only
  // when the room is smaller than it.
  nameWidth = std::min(nameWidth, std::max(room, kLeastNameWidth));

  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Cells& row = rows[i];
    const bool heading = i == 0;
    // The heading row is never painted, whatever `color` says.
    const auto paint = [heading, color](const std::string& text, Paint kind) {
      return heading ? text : Painted(text, kind, color);
    };
    std::string line = paint(RightAligned(row.number, numberWidth), Paint::kNumber);
    if (showSite)
      line += std::string(kGap) + paint(RightAligned(row.site, siteWidth), Paint::kSite);
    line += std::string(kGap) + paint(FitToWidth(row.name, nameWidth), Paint::kName);
    line += std::string(kGap) + paint(RightAligned(row.size, sizeWidth), Paint::kSize);
    line += std::string(kGap) + paint(row.date, Paint::kDate);
    // No spaces at the end of a line.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace trawler
