#include "cli/name_filter.h"

#include "text/utf8.h"

namespace trawler {
namespace {

// `text` in UTF-16; an invalid byte becomes U+FFFD. False when `text` held invalid bytes.
bool ToUtf16(std::string_view text, std::u16string& out) {
  bool valid = true;
  for (std::size_t pos = 0; pos < text.size();) {
    std::optional<char32_t> c = DecodeUtf8At(text, pos);
    if (!c) {
      valid = false;
      c = U'\uFFFD';
      ++pos;
    }
    if (*c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(*c);
    }
  }
  return valid;
}

}  // namespace

std::optional<NameFilter> NameFilter::Make(std::string_view pattern, std::string& error) {
  std::u16string wide;
  if (!ToUtf16(pattern, wide)) {
    error = "the pattern is not valid UTF-8";
    return std::nullopt;
  }
  NameFilter filter;
  filter.regex_ = std::make_shared<RegExpObject>();
  filter.regex_->SetIgnoreCase(true);
  filter.regex_->SetPattern(std::move(wide));
  if (filter.regex_->Execute(u"") == nullptr) {
    // Appended, not "'" + ...: GCC 12's -Wrestrict sees an overlap there that is not.
    error.assign(1, '\'').append(pattern).append("' is not a regular expression");
    return std::nullopt;
  }
  return filter;
}

bool NameFilter::Keeps(std::string_view name) const {
  std::u16string wide;
  ToUtf16(name, wide);
  const auto matches = regex_->Execute(std::move(wide));
  return matches != nullptr && matches->Count() > 0;
}

}  // namespace trawler
