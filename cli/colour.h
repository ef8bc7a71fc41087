// Colour in trawler-cli's output for people: --color=auto|always|never and the NO_COLOR
// convention (no-color.org). auto colours only output that goes to a terminal, and not at
// all when NO_COLOR is set to anything but the empty text; always and never are the user's
// explicit choice on the command line and win over NO_COLOR, as that convention asks.
// Only the table of hits and TSV lines are coloured; JSON, CSV, addresses and diagnostics
// never are.
//
// Thread-safety: pure functions; any thread.
#ifndef TRAWLER_CLI_COLOUR_H_
#define TRAWLER_CLI_COLOUR_H_

#include <optional>
#include <string>
#include <string_view>

namespace trawler {

enum class ColorChoice { kAuto, kAlways, kNever };

// "auto", "always" or "never"; nullopt for anything else.
[[nodiscard]] std::optional<ColorChoice> ParseColorChoice(std::string_view text);

// Whether output gets colour: `noColor` is the value of NO_COLOR when it is set.
// Example: UseColor(ColorChoice::kAuto, true, "") == true (an empty NO_COLOR counts as unset).
[[nodiscard]] bool UseColor(ColorChoice choice, bool outputIsTerminal,
                            std::optional<std::string_view> noColor);

// What a piece of a hit is, for its colour.
enum class Paint { kNumber, kSite, kName, kSize, kDate, kLink, kAddress };

// `text` between the SGR sequence of `paint` and a reset when `color`; `text` as it is
// otherwise, and an empty text stays empty either way.
// Example: Painted("1.1 GB", Paint::kSize, true) == "\x1B[32m1.1 GB\x1B[0m".
[[nodiscard]] std::string Painted(std::string_view text, Paint paint, bool color);

}  // namespace trawler

#endif  // TRAWLER_CLI_COLOUR_H_
