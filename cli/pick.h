// Picking hits on a terminal: the hits of a search as an aligned, numbered table, and the
// answer to the prompt that follows it read into the numbers of the chosen hits. Only the
// chosen hits' download addresses are then fetched (the search command does that).
//
// Thread-safety: pure functions; any thread.
#ifndef TRAWLER_CLI_PICK_H_
#define TRAWLER_CLI_PICK_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/hits.h"

namespace trawler {

// What the prompt says (a space follows it on the terminal).
inline constexpr std::string_view kPickPrompt = "hit number(s) to fetch (e.g. 2, 1-3, q to quit):";

struct PickAnswer {
  bool quit = false;         // "q", "quit", or an empty answer
  std::vector<int> numbers;  // the chosen numbers, in the order given, each once
  std::string error;         // set when the answer cannot be read; then numbers is empty
};

// Reads one answer to the prompt for a list of `count` hits (numbered from 1): numbers and
// ranges A-B (A <= B), separated by commas and/or spaces, or q.
// Example: ReadPickAnswer("2, 1-3", 5).numbers == {2, 1, 3};
// ReadPickAnswer("7", 5).error == "there is no hit 7: the list has 5".
[[nodiscard]] PickAnswer ReadPickAnswer(std::string_view answer, int count);

// The table of `hits`, numbered 1, 2, ... in the order given: a heading line, then one line
// per hit with its number, the site (when `showSite`), name, size and date, each column
// aligned (CJK characters count two columns). The whole stays within `columns` columns
// (names are cut with "…"), except that a name always gets at least 10 columns. Control
// characters in the fields are printed as spaces. With `color`, the columns are painted
// (cli/colour.h).
[[nodiscard]] std::string PickTable(std::span<const Hit> hits, bool showSite, std::size_t columns,
                                    bool color);

}  // namespace trawler

#endif  // TRAWLER_CLI_PICK_H_
