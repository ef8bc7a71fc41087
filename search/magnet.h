// Magnet links: the info-hash a magnet names, and a magnet that carries the hit's name.
//
// A magnet is "magnet:?" followed by "&"-separated KEY=VALUE parameters; keys are compared
// without regard to ASCII case. The info-hash is the value of an "xt" (or "xt.N") parameter
// of the form "urn:btih:HASH", HASH being 40 hex digits or 32 base32 letters (RFC 4648).
//
// Thread-safety: pure functions.
#ifndef TRAWLER_SEARCH_MAGNET_H_
#define TRAWLER_SEARCH_MAGNET_H_

#include <optional>
#include <string>
#include <string_view>

namespace trawler {

// The info-hash of `magnet` as 40 lower-case hex digits: the first btih parameter's, in hex
// or base32; nullopt when `magnet` is no magnet or names no well-formed btih.
// Example: InfoHashOfMagnet("magnet:?xt=urn:btih:ABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD")
//          == "abcdefabcdefabcdefabcdefabcdefabcdefabcd".
[[nodiscard]] std::optional<std::string> InfoHashOfMagnet(std::string_view magnet);

// `magnet` with "&dn=" and the percent-encoded UTF-8 `name` added, so that a client shows
// the name before it has the torrent's own; unchanged when `magnet` already has a "dn"
// parameter, when `name` is empty, or when `magnet` is no magnet. Only unreserved characters
// (letters, digits, "-", ".", "_", "~") stay as they are; every other byte is %XX.
// Example: MagnetWithName("magnet:?xt=urn:btih:X", "a b") == "magnet:?xt=urn:btih:X&dn=a%20b".
[[nodiscard]] std::string MagnetWithName(std::string_view magnet, std::string_view name);

}  // namespace trawler

#endif  // TRAWLER_SEARCH_MAGNET_H_
