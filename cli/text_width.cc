#include "cli/text_width.h"

#include <clocale>  // newlocale, uselocale (POSIX, declared by <locale.h> under it)
#include <cwchar>   // wcwidth (POSIX, declared by <wchar.h> under it)
#include <optional>

#include "text/utf8.h"

namespace trawler {
namespace {

// The C.UTF-8 locale, made once; (locale_t)0 when the C library has none.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

// The width of one code point: wcwidth under C.UTF-8 on this thread, the thread's own
// locale restored after; 1 for what wcwidth calls unprintable.
std::size_t CharWidth(char32_t c) {
  if (c < 0x7F) return 1;  // ASCII (and C0, printed as a space)
  const locale_t utf8 = Utf8Locale();
  if (utf8 == locale_t{}) return 1;
  const locale_t previous = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(c));
  uselocale(previous);
  return width < 0 ? 1 : static_cast<std::size_t>(width);
}

// The next character of `text` from `pos` (moved past it) and its width; an invalid byte is
// one character of width 1.
std::size_t NextWidth(std::string_view text, std::size_t& pos) {
  const std::optional<char32_t> c = DecodeUtf8At(text, pos);
  if (!c) {
    ++pos;
    return 1;
  }
  return CharWidth(*c);
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();) width += NextWidth(text, pos);
  return width;
}

std::string FitToWidth(std::string_view text, std::size_t width) {
  const std::size_t whole = DisplayWidth(text);
  if (whole <= width) return std::string(text) + std::string(width - whole, ' ');
  if (width == 0) return {};
  // Keep the characters that fit in width - 1 columns, then the ellipsis.
  std::string out;
  std::size_t used = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const std::size_t w = NextWidth(text, pos);
    if (used + w > width - 1) break;
    out.append(text.substr(start, pos - start));
    used += w;
  }
  out += "\u2026";
  return out + std::string(width - 1 - used, ' ');
}

}  // namespace trawler
