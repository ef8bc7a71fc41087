// Hits as trawler-cli prints them and trawler-feed serves them: one row of ResultList with
// where it came from, its fields in UTF-8 as a user reads them (or as the page wrote them),
// the size in bytes where the size text says it, the detail page and download address where
// known, and the info-hash of the address when it is a magnet.
//
// Thread-safety: plain values and pure functions.
#ifndef TRAWLER_SEARCH_HITS_H_
#define TRAWLER_SEARCH_HITS_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "search/site_table.h"
#include "search/table_port.h"

namespace trawler {

struct Hit {
  int site = 0;                           // site id
  std::int32_t page = 0;                  // the page the search asked for
  int number = 0;                         // the running number on that page, from 1
  std::string name;                       // UTF-8, HTML references decoded unless raw
  std::string size;                       // as the site writes it (decoded unless raw)
  std::optional<std::int64_t> sizeBytes;  // the size in bytes, when the text says it
  std::string date;                       // as the site writes it (decoded unless raw)
  std::string link;                       // the link column (decoded unless raw)
  std::optional<std::string> detailUrl;   // the hit's detail page, for sites that have one
  std::optional<std::string> address;     // with --magnet: the download address, "" when
                                          // it could not be had
  std::string pageUrl;                    // the result page the hit was found on ("" when
                                          // unknown)
  std::optional<std::string> infoHash;    // 40 lower-case hex digits, from the btih of the
                                          // address (or of a link that is the address)
};

// A hit from a row of ResultList (GBK cells) found by `site` on `page`. With `raw`, the
// texts stay as the page wrote them; otherwise HTML character references are decoded.
// sizeBytes is read from the decoded size either way. The detail page is the link (a site
// whose link is the detail page's URL) or `origin` (the host that served, an origin with
// its scheme; empty: the site's first host) + "/" + link (a site whose link follows the
// host); none for a site whose link is the address itself, or an empty link.
// For a site whose link is the address, infoHash is that of the link (decoded) when it is a
// magnet.
[[nodiscard]] Hit MakeHit(const TableControlsPort::Row& row, const SiteDefinition& site,
                          std::int32_t page, bool raw, std::string_view origin = {});

// The running number of a row of ResultList (its first cell); 0 when the cell holds none.
// Example: HitNumber({"12", ...}) == 12.
[[nodiscard]] int HitNumber(const TableControlsPort::Row& row);

// Puts `address` (GBK, the download address of the hit's row; empty when it could not be
// had) into `hit`: address decoded unless `raw`, infoHash from the decoded address.
// Example: SetAddress(hit, "magnet:?dn=a&amp;xt=urn:btih:<40 hex>", true) keeps the
// "&amp;" in hit.address and reads the info-hash all the same.
void SetAddress(Hit& hit, const Text& address, bool raw);

// A GBK text from a page in UTF-8, decoded unless `raw`.
[[nodiscard]] std::string ReadableText(const Text& gbk, bool raw);

// The number of bytes that a size text states: a number (digits, optionally "." and
// digits) and a unit B, KB, MB, GB, TB or KiB, MiB, GiB, TiB in any case (all powers of
// 1024), spaces (or no-break spaces) around and between; rounded to the nearest byte.
// nullopt for any other text and for sizes beyond 2^63 - 1 bytes.
// Example: SizeBytes("1.1 GB") == 1181116006; SizeBytes("700MiB") == 734003200;
// SizeBytes("1.1 G") == nullopt.
[[nodiscard]] std::optional<std::int64_t> SizeBytes(std::string_view text);

enum class SortKey { kNone, kSize, kDate, kName };

// Sorts `hits` in place, stably (hits that compare equal keep their order): kSize largest
// first, sizes that say no bytes last; kDate by the date text, latest (greatest) first,
// empty dates last; kName by the name's bytes (UTF-8 code point order), A before Z.
// kNone leaves the order as it is.
void SortHits(std::vector<Hit>& hits, SortKey key);

// Takes out of `hits` (keeping the order of the rest) every hit whose info-hash is in `seen`
// or on an earlier hit of `hits`, and adds the info-hashes of the hits kept to `seen`. Hits
// without an info-hash are all kept. Returns how many were taken out.
// Example: hashes {a, b, a, none, none} with `seen` {b} leave {a, none, none}; returns 2.
std::size_t DropRepeatedInfoHashes(std::vector<Hit>& hits, std::set<std::string>& seen);

}  // namespace trawler

#endif  // TRAWLER_SEARCH_HITS_H_
