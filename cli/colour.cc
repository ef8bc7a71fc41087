/*
 * Parses the --color word, decides from it, the terminal and NO_COLOR whether output is coloured,
 * and wraps a piece of a hit in the SGR sequence of its kind; UseColor's answer is what Painted
 * takes as `color`.
 */
#include "cli/colour.h"

namespace trawler {

std::optional<ColorChoice> ParseColorChoice(std::string_view text) {
  if (text == "auto") return ColorChoice::kAuto;
  if (text == "always") return ColorChoice::kAlways;
  if (text == "never") return ColorChoice::kNever;
  return std::nullopt;
}

bool UseColor(ColorChoice choice, bool outputIsTerminal, std::optional<std::string_view> noColor) {
  switch (choice) {
    case ColorChoice::kAlways:
      return true;
    case ColorChoice::kNever:
      return false;
    case ColorChoice::kAuto:
      break;
  }
  // Reached for kAuto only: a terminal, and NO_COLOR unset or empty; NO_COLOR=1 on a terminal
  // gives false.
  return outputIsTerminal && (!noColor || noColor->empty());
}

std::string Painted(std::string_view text, Paint paint, bool color) {
  if (!color || text.empty()) return std::string(text);
  std::string_view sgr;
  switch (paint) {
    case Paint::kNumber:
      sgr = "33";  // yellow
      break;
    case Paint::kSite:
      sgr = "36";  // cyan
      break;
    case Paint::kName:
      sgr = "1";  // bold
      break;
    case Paint::kSize:
      sgr = "32";  // green
      break;
    case Paint::kDate:
      sgr = "2";  // faint
      break;
    case Paint::kLink:
    case Paint::kAddress:
      sgr = "34";  // blue
      break;
  }
  // Example: kName wraps "abc" as "\x1B[1mabc\x1B[0m"; the reset after each piece keeps its colour
  // from running into the next.
  return "\x1B[" + std::string(sgr) + "m" + std::string(text) + "\x1B[0m";
}

}  // namespace trawler
