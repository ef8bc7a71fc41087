// --match REGEX: which hits a search keeps, by their names. The pattern is read in the
// dialect of the site patterns (text/regex_engine.h), ignoring case, and a hit is kept
// when the pattern matches anywhere in its name as it is printed (UTF-8, decoded from HTML
// unless --raw).
//
// Thread-safety: a NameFilter belongs to one thread at a time (its regex object caches the
// compiled pattern).
#ifndef TRAWLER_CLI_NAME_FILTER_H_
#define TRAWLER_CLI_NAME_FILTER_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/regex_engine.h"

namespace trawler {

class NameFilter {
 public:
  // A filter for `pattern` (UTF-8); nullopt, with the reason in `error`, when the pattern
  // is not valid UTF-8 or does not compile.
  // Example: NameFilter::Make("ubuntu.*iso", error)->Keeps("Ubuntu 24.04 ISO") == true.
  [[nodiscard]] static std::optional<NameFilter> Make(std::string_view pattern, std::string& error);

  // True when the pattern matches somewhere in `name` (UTF-8; an invalid byte is read as
  // U+FFFD).
  [[nodiscard]] bool Keeps(std::string_view name) const;

 private:
  NameFilter() = default;
  std::shared_ptr<RegExpObject> regex_;  // shared by copies (one thread at a time)
};

}  // namespace trawler

#endif  // TRAWLER_CLI_NAME_FILTER_H_
