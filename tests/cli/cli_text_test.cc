// trawler-cli's text rules without a network: HTML references, size texts, plain fields and
// which addresses may go to the desktop.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/desktop_open.h"
#include "cli/output.h"
#include "search/hits.h"
#include "search/site_table.h"
#include "search/table_port.h"
#include "text/html_text.h"

namespace trawler {
namespace {

TEST(CliTextTest, DecodesHtmlReferencesAsAnAttributeValueReadsThem) {
  struct Case {
    const char* page;
    const char* shown;
  } const cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"magnet:?xt=urn:btih:AB&amp;dn=x&amp;tr=y", "magnet:?xt=urn:btih:AB&dn=x&tr=y"},
      {"&lt;b&gt; &quot;q&quot; &#39;s&#39;", "<b> \"q\" 's'"},
      {"&#x4E2D;&#25991; &#X41;", "中文 A"},
      // Hex digits of either case, after "x" or "X"; "g" is no hex digit.
      {"&#x4F60;&#XFF;", "你ÿ"},
      {"&#xab;&#xcd;&#xef;&#XAB;&#xCD;&#xEF;&#x2013;&#x9;", "«Íï«Íï–\t"},
      {"&#xg;&#x4g", "&#xg;\x04g"},
      {"&nbsp;|&copy;|&hellip;|&NotEqualTilde;", "\xC2\xA0|©|…|≂̸"},  // two code points
      // Legacy names without ";" where the word ends; not before "=" or more letters.
      {"&amp x &copy", "& x ©"},
      {"?a=1&copy=2&ampx", "?a=1&copy=2&ampx"},
      // Numbers without ";", 0, surrogates, too large; 0x80-0x9F as windows-1252.
      {"&#65x", "Ax"},
      {"&#0;|&#xD800;|&#x110000;|&#99999999999999999999;",
       "\xEF\xBF\xBD|\xEF\xBF\xBD|"
       "\xEF\xBF\xBD|\xEF\xBF\xBD"},
      {"&#150;&#x80;&#x81;", "–€\xC2\x81"},
      // Not references: they stay as written.
      {"& &; &#; &#x; &unknown; &&amp;", "& &; &#; &#x; &unknown; &&"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeHtmlReferences(c.page), c.shown) << c.page;
  }
}

TEST(CliTextTest, SizeBytesReadsNumbersWithUnitsInPowersOf1024) {
  struct Case {
    const char* size;
    std::optional<std::int64_t> bytes;
  } const cases[] = {
      {"1.1 GB", 1181116006},  // 1.1 * 2^30 = 1181116006.4
      {"1.5 GB", 1610612736},
      {"700MB", 734003200},
      {"700 MiB", 734003200},
      {"  2 kb ", 2048},
      {"512 B", 512},
      {"1 TiB", 1099511627776},
      {"0.5\xC2\xA0KB", 512},  // a no-break space, as &nbsp; decodes
      {"1.0005 KB", 1025},     // 1024.512: rounded to the nearest byte
      {"8388607 TB", 9223370937343148032},
      // Not a size this reads.
      {"8388608 TB", std::nullopt},  // 2^63 bytes: beyond int64
      {"1.1 G", std::nullopt},
      {"1,1 GB", std::nullopt},
      {"GB", std::nullopt},
      {"1. GB", std::nullopt},
      {".5 GB", std::nullopt},
      {"1.1 GB extra", std::nullopt},
      {"-1 GB", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999999999999 B", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SizeBytes(c.size), c.bytes) << c.size;
  }
}

// --raw keeps the page's size text, but the bytes are read from the decoded one.
TEST(CliTextTest, SizeBytesComeFromTheDecodedSizeEvenRaw) {
  const TableControlsPort::Row row = {"1", "name", "1.1&nbsp;GB", "2026-12-01", "link"};
  for (const bool raw : {false, true}) {
    const Hit hit = MakeHit(row, *FindSite(1, BuiltInSites()), 1, raw);
    EXPECT_EQ(hit.size, raw ? "1.1&nbsp;GB" : "1.1\xC2\xA0GB");
    EXPECT_EQ(hit.sizeBytes, 1181116006);
  }
}

// --sort size: largest first; sizes that state no bytes last, in the order they came.
TEST(CliTextTest, SortBySizePutsUnreadableSizesLastInPageOrder) {
  std::vector<Hit> hits;
  for (const std::optional<std::int64_t> bytes :
       {std::optional<std::int64_t>{}, {5}, {}, {7}, {}, {5}}) {
    Hit hit;
    hit.number = static_cast<int>(hits.size()) + 1;
    hit.sizeBytes = bytes;
    hits.push_back(hit);
  }
  SortHits(hits, SortKey::kSize);
  std::vector<int> order;
  for (const Hit& hit : hits) order.push_back(hit.number);
  EXPECT_EQ(order, (std::vector<int>{4, 2, 6, 1, 3, 5}));
}

TEST(CliTextTest, PlainFieldTurnsControlCharactersIntoSpaces) {
  EXPECT_EQ(PlainField("a\tb\nc\rd"), "a b c d");
  // An escape sequence from a page must not reach the terminal; nor a C1 control (U+009B).
  EXPECT_EQ(PlainField("x\x1B]0;title\x07y\x7F\xC2\x9B"), "x ]0;title y  ");
  EXPECT_EQ(PlainField("中文 é \xC2\xA0"), "中文 é \xC2\xA0");
}

// The info-hash of a hit whose link is its address: the btih in hex (either case) or base32,
// as lower-case hex; none for a link that is no magnet or a site whose link is not the
// address.
TEST(CliTextTest, InfoHashOfALinkThatIsTheAddress) {
  struct Case {
    int site;
    const char* link;  // as the page wrote it
    std::optional<std::string> infoHash;
  } const cases[] = {
      {3, "magnet:?xt=urn:btih:ABCDEF0123456789ABCDEF0123456789ABCDEF01&amp;dn=x",
       "abcdef0123456789abcdef0123456789abcdef01"},
      {3, "magnet:?dn=x&amp;xt=urn:btih:abcdef0123456789abcdef0123456789abcdef01",
       "abcdef0123456789abcdef0123456789abcdef01"},
      // Base32 of the bytes 00 44 32 14 C7 42 54 B6 35 CF 84 65 3A 56 D7 C6 75 BE 77 DF.
      {3, "magnet:?xt=urn:btih:ABCDEFGHIJKLMNOPQRSTUVWXYZ234567",
       "00443214c74254b635cf84653a56d7c675be77df"},
      {3, "magnet:?xt=urn:btih:ABCDEF", std::nullopt},
      {3, "http://engine3.example/x.torrent", std::nullopt},
      {2, "magnet:?xt=urn:btih:ABCDEF0123456789ABCDEF0123456789ABCDEF01", std::nullopt},
  };
  for (const Case& c : cases) {
    const TableControlsPort::Row row = {"1", "name", "1 GB", "2026-12-01", c.link};
    for (const bool raw : {false, true}) {
      const Hit hit = MakeHit(row, *FindSite(c.site, BuiltInSites()), 1, raw);
      EXPECT_EQ(hit.infoHash, c.infoHash) << c.link << (raw ? " (raw)" : "");
    }
  }
  // An address from a detail page (--magnet), --raw or not.
  for (const bool raw : {false, true}) {
    Hit hit;
    SetAddress(hit, "magnet:?dn=a&amp;xt=urn:btih:ABCDEF0123456789ABCDEF0123456789ABCDEF01", raw);
    EXPECT_EQ(hit.address,
              raw ? "magnet:?dn=a&amp;xt=urn:btih:ABCDEF0123456789ABCDEF0123456789ABCDEF01"
                  : "magnet:?dn=a&xt=urn:btih:ABCDEF0123456789ABCDEF0123456789ABCDEF01");
    EXPECT_EQ(hit.infoHash, "abcdef0123456789abcdef0123456789abcdef01");
    SetAddress(hit, "", raw);
    EXPECT_EQ(hit.address, "");
    EXPECT_EQ(hit.infoHash, std::nullopt);
  }
}

TEST(CliTextTest, RepeatedInfoHashesAreLeftOutOnce) {
  const auto hits = [](std::initializer_list<const char*> hashes) {
    std::vector<Hit> list;
    for (const char* hash : hashes) {
      Hit hit;
      hit.number = static_cast<int>(list.size()) + 1;
      if (hash != nullptr) hit.infoHash = hash;
      list.push_back(hit);
    }
    return list;
  };
  std::set<std::string> seen = {"b"};
  std::vector<Hit> first = hits({"a", "b", "a", nullptr, "c", nullptr});
  EXPECT_EQ(DropRepeatedInfoHashes(first, seen), 2u);
  std::vector<int> kept;
  for (const Hit& hit : first) kept.push_back(hit.number);
  EXPECT_EQ(kept, (std::vector<int>{1, 4, 5, 6}));
  // Another block: what was kept before counts as printed.
  std::vector<Hit> second = hits({"c", "d", nullptr});
  EXPECT_EQ(DropRepeatedInfoHashes(second, seen), 1u);
  EXPECT_EQ(second.size(), 2u);
  EXPECT_EQ(seen, (std::set<std::string>{"a", "b", "c", "d"}));
}

TEST(CliTextTest, OnlyMagnetAndWebAddressesGoToTheDesktop) {
  for (const char* address :
       {"magnet:?xt=urn:btih:AB", "MAGNET:?xt", "http://h/x.torrent", "HTTPS://h/x"}) {
    EXPECT_TRUE(OpenableAddress(address)) << address;
  }
  // A page decides the address: xdg-open would open a local file or start a program.
  for (const char* address : {"file:///etc/passwd", "--manual", "/usr/bin/xterm", "magnet",
                              "javascript:alert(1)", "", " magnet:?xt"}) {
    EXPECT_FALSE(OpenableAddress(address)) << address;
  }
}

}  // namespace
}  // namespace trawler
