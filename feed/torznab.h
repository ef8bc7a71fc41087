// The Torznab 1.3 face of trawler-feed, without the network: reading a request's query
// arguments into a query (or a Torznab error), and writing the capabilities document, a
// search answer (RSS 2.0 with the Torznab namespace) and error documents with libxml2's
// writer. Whatever the texts hold (markup, "]]>", control characters, invalid UTF-8), the
// documents are well-formed XML 1.0: invalid UTF-8 becomes U+FFFD and characters XML 1.0
// forbids are dropped.
//
// Thread-safety: pure functions (libxml2's writer keeps no shared state).
#ifndef TRAWLER_FEED_TORZNAB_H_
#define TRAWLER_FEED_TORZNAB_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace trawler {

// Torznab error codes.
enum TorznabCode : int {
  kTorznabBadKey = 100,  // wrong or missing API key
  kTorznabMissingParameter = 200,
  kTorznabIncorrectParameter = 201,
  kTorznabNoFunction = 202,
  kTorznabUnavailable = 900,  // every site failed
};

struct TorznabError {
  int code = 0;
  std::string description;
};

constexpr int kTorznabDefaultLimit = 100;
constexpr int kTorznabMaxLimit = 100;
constexpr std::size_t kTorznabMaxKeyword = 256;  // bytes of q
constexpr int kTorznabCategory = 8000;           // "Other": the sites do not categorise

struct TorznabQuery {
  enum class Function { kCaps, kSearch };
  Function function = Function::kCaps;
  std::string keyword;  // UTF-8; the current year when q was missing or empty
  int limit = kTorznabDefaultLimit;
  int offset = 0;
  // False when `cat` named only categories other than ours: the answer has no items.
  bool categoryMatches = true;
  std::optional<std::string> apikey;
};

using QueryArguments = std::vector<std::pair<std::string, std::string>>;

// Reads the decoded query arguments of an /api request (the first of repeated names wins).
// t=caps or t=search; q (well-formed UTF-8 that GBK, the sites' code page, can hold, at most
// kTorznabMaxKeyword bytes; missing or empty: `year`); limit (0 ..; above
// kTorznabMaxLimit counts as kTorznabMaxLimit), offset (0 ..), cat (comma-separated
// numbers): decimal digits only. Errors: 200 for a missing t, 202 for another t, 201 for a
// bad limit, offset, cat or q. The API key is only carried; the caller checks it.
// Example: ParseTorznabQuery({{"t","search"},{"limit","5"}}, 2026) gives keyword "2026",
// limit 5; ParseTorznabQuery({{"t","tvsearch"}}, 2026) gives error 202.
[[nodiscard]] std::variant<TorznabQuery, TorznabError> ParseTorznabQuery(
    const QueryArguments& arguments, int year);

// One hit as the feed serves it. Texts are UTF-8 as the pages gave them (the writer cleans
// them); empty or nullopt fields are left out of the item.
struct FeedItem {
  std::string title;
  std::string guid;       // the info-hash when known, else the detail page (or the link)
  std::string link;       // the magnet (with dn=) or trawler-feed's own /dl/ address
  std::string detailUrl;  // the detail page: <comments>
  std::optional<std::int64_t> sizeBytes;
  std::optional<std::time_t> published;  // from the date column
  std::string infoHash;                  // 40 lower-case hex digits, when known
  std::string magnet;                    // when known without a request (with dn=)
  int siteId = 0;
};

struct ChannelInfo {
  std::string title;    // "trawler-feed" or "trawler-feed: <site>"
  std::string selfUrl;  // the server's base address, "http://host:port/"
  std::time_t lastBuild = 0;
};

// The capabilities document.
[[nodiscard]] std::string CapsDocument(std::string_view title);
// The RSS answer with `items`.
[[nodiscard]] std::string SearchDocument(const ChannelInfo& channel,
                                         std::span<const FeedItem> items);
// <error code=".." description=".."/>.
[[nodiscard]] std::string ErrorDocument(const TorznabError& error);

// `text` as text XML 1.0 can carry: invalid UTF-8 sequences become U+FFFD; C0 controls
// other than tab, line feed and carriage return, U+FFFE, U+FFFF and surrogates are dropped.
// Example: XmlSafeText("a\x01b\xFF") == "ab\xEF\xBF\xBD".
[[nodiscard]] std::string XmlSafeText(std::string_view text);

// RFC 822 date-time in GMT, e.g. "Tue, 01 Dec 2026 00:00:00 +0000".
[[nodiscard]] std::string Rfc822Date(std::time_t when);

// The time a site's date column states: "YYYY-MM-DD" optionally followed by " HH:MM" or
// " HH:MM:SS" (read as UTC); nullopt for anything else or an impossible date.
// Example: ParseSiteDate("2026-12-01") gives the time of Tue, 01 Dec 2026 00:00:00 GMT.
[[nodiscard]] std::optional<std::time_t> ParseSiteDate(std::string_view text);

}  // namespace trawler

#endif  // TRAWLER_FEED_TORZNAB_H_
