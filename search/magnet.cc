/*
 * Reads and extends magnet links: Parameters checks the scheme without regard to case and cuts the
 * text between "magnet:?" and any "#", AnyParameter walks it as "&"-separated KEY=VALUE items, and
 * the two public functions use that walk, one to turn the first well-formed btih value into
 * lower-case hex, the other to look for a dn key before appending a percent-encoded name.
 */
#include "search/magnet.h"

#include <cstddef>
#include <cstdint>

namespace trawler {
namespace {

constexpr std::string_view kScheme = "magnet:?";
constexpr std::string_view kBtih = "urn:btih:";

// Folds ASCII letters only; the bytes of a multibyte character pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The parameters of a magnet (what follows "magnet:?", up to any "#"); nullopt for no magnet.
std::optional<std::string_view> Parameters(std::string_view magnet) {
  if (!StartsWithIgnoringCase(magnet, kScheme)) return std::nullopt;
  std::string_view rest = magnet.substr(kScheme.size());
  return rest.substr(0, rest.find('#'));
}

// Calls `visit(key, value)` for each parameter until it returns true.
template <typename Visit>
bool AnyParameter(std::string_view parameters, Visit visit) {
  while (!parameters.empty()) {
    const std::size_t end = parameters.find('&');
    const std::string_view item = parameters.substr(0, end);
    const std::size_t equals = item.find('=');
    const std::string_view key = item.substr(0, equals);
    // An item without "=" has the whole item as key and an empty value; an empty item, as between
    // "&&", is visited with an empty key.
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    if (visit(key, value)) return true;
    if (end == std::string_view::npos) break;
    parameters.remove_prefix(end + 1);
  }
  return false;
}

std::optional<std::string> HexHash(std::string_view hash) {
  std::string out;
  for (const char c : hash) {
    const char lower = Lower(c);
    // The caller has checked that the length is 40; any non-hex character rejects the whole hash.
    if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))) return std::nullopt;
    out += lower;
  }
  return out;
}

std::optional<std::string> Base32Hash(std::string_view hash) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (const char c : hash) {
    const char lower = Lower(c);
    std::uint32_t value = 0;
    if (lower >= 'a' && lower <= 'z') {
      // RFC 4648 alphabet: a..z are 0..25, 2..7 are 26..31.
      value = static_cast<std::uint32_t>(lower - 'a');
    } else if (lower >= '2' && lower <= '7') {
      value = static_cast<std::uint32_t>(lower - '2' + 26);
    } else {
      return std::nullopt;
    }
    bits = (bits << 5U) | value;
    bitCount += 5;
    // Each letter adds 5 bits and every full 4 are written as one hex digit: "7A" gives 31 (f
    // written, 1 bit left), then 1 << 5 | 0 = 32 with 6 bits, written as (32 >> 2) & 0xF = 8,
    // leaving 2 bits.
    while (bitCount >= 4) {
      bitCount -= 4;
      out += kHex[(bits >> static_cast<unsigned>(bitCount)) & 0xFU];
    }
  }
  return out;  // 32 letters are 160 bits: 40 hex digits, nothing left over
}

}  // namespace

std::optional<std::string> InfoHashOfMagnet(std::string_view magnet) {
  const std::optional<std::string_view> parameters = Parameters(magnet);
  if (!parameters) return std::nullopt;
  std::optional<std::string> found;
  AnyParameter(*parameters, [&found](std::string_view key, std::string_view value) {
    const bool xt = EqualsIgnoringCase(key, "xt") || StartsWithIgnoringCase(key, "xt.");
    if (!xt || !StartsWithIgnoringCase(value, kBtih)) return false;
    const std::string_view hash = value.substr(kBtih.size());
    // Other lengths leave found empty, and a 40- or 32-character hash with a bad character sets it
    // to nullopt, so the walk goes on to the next xt item.
    if (hash.size() == 40) found = HexHash(hash);
    if (hash.size() == 32) found = Base32Hash(hash);
    return found.has_value();
  });
  return found;
}

std::string MagnetWithName(std::string_view magnet, std::string_view name) {
  const std::optional<std::string_view> parameters = Parameters(magnet);
  if (!parameters || name.empty()) return std::string(magnet);
  const bool named = AnyParameter(*parameters, [](std::string_view key, std::string_view) {
    return EqualsIgnoringCase(key, "dn");
  });
  if (named) return std::string(magnet);
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4U];
      encoded += kHex[byte & 0xFU];
    }
  }
  // The name goes after the last parameter, before any fragment.
  const std::size_t end = kScheme.size() + parameters->size();
  // "magnet:?" with no parameters, or parameters ending in "&", take "dn=" with no separator;
  // "magnet:?xt=X#f" with "a b" becomes "magnet:?xt=X&dn=a%20b#f", the fragment kept after the
  // name.
  const bool needsSeparator = !parameters->empty() && parameters->back() != '&';
  std::string out(magnet.substr(0, end));
  out += needsSeparator ? "&dn=" : "dn=";
  out += encoded;
  out += magnet.substr(end);
  return out;
}

}  // namespace trawler
