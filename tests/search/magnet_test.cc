/*
 * Checks two magnet helpers against tables of links. InfoHashOfMagnet takes a BitTorrent info hash
 * from an xt parameter of urn:btih form, given as 40 hex digits or 32 base32 letters, and returns
 * it as lowercase hex or nothing. MagnetWithName appends a percent-encoded dn parameter only to a
 * magnet link that has no dn of its own.
 */
#include "search/magnet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace trawler {
namespace {

TEST(MagnetTest, InfoHashInHexOrBase32) {
  struct Case {
    const char* magnet;
    std::optional<std::string> hash;
  };
  // Scheme, parameter names and the urn prefix match in any case, and either xt or xt.N may carry
  // the hash. A wrong length, a character outside the alphabet, a btih in dn, or a non-magnet link
  // gives nothing.
  const Case cases[] = {
      {"magnet:?xt=urn:btih:0123456789ABCDEF0123456789abcdef01234567&dn=x",
       "0123456789abcdef0123456789abcdef01234567"},
      // base32 of the same 20 bytes
      {"magnet:?dn=x&xt=urn:btih:AERUKZ4JVPG66AJDIVTYTK6N54ASGRLH",
       "0123456789abcdef0123456789abcdef01234567"},
      {"MAGNET:?XT=URN:BTIH:aeruKZ4JVPG66AJDIVTYTK6N54ASGRLH",
       "0123456789abcdef0123456789abcdef01234567"},
      {"magnet:?xt.1=urn:sha1:XYZ&xt.2=urn:btih:ffffffffffffffffffffffffffffffffffffffff",
       "ffffffffffffffffffffffffffffffffffffffff"},
      {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef0123456", std::nullopt},    // 39
      {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef012345678", std::nullopt},  // 41
      {"magnet:?xt=urn:btih:g123456789abcdef0123456789abcdef01234567", std::nullopt},
      {"magnet:?xt=urn:btih:AERUKZ4JVPG66AJDIVTYTK6N54ASGRL1", std::nullopt},  // 1 is no base32
      {"magnet:?dn=urn:btih:0123456789abcdef0123456789abcdef01234567", std::nullopt},
      {"http://x/?xt=urn:btih:0123456789abcdef0123456789abcdef01234567", std::nullopt},
      {"magnet:?", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InfoHashOfMagnet(c.magnet), c.hash) << c.magnet;
  }
}

TEST(MagnetTest, NameAddedOnlyWhenMissing) {
  struct Case {
    const char* magnet;
    const char* name;
    const char* expected;
  };
  // The name goes before any # fragment, a trailing & is not doubled, and letters, digits and -._~
  // stay as they are. An existing dn in any case wins. An empty name or a non-magnet link leaves
  // the text unchanged.
  const Case cases[] = {
      {"magnet:?xt=urn:btih:AB", "a b", "magnet:?xt=urn:btih:AB&dn=a%20b"},
      {"magnet:?xt=urn:btih:AB", "Ubuntu-22.04_x~64",
       "magnet:?xt=urn:btih:AB&dn=Ubuntu-22.04_x~64"},
      // UTF-8 bytes and reserved characters are encoded
      {"magnet:?xt=urn:btih:AB", "\xe4\xb8\xad&=+#%/?",
       "magnet:?xt=urn:btih:AB&dn=%E4%B8%AD%26%3D%2B%23%25%2F%3F"},
      {"magnet:?xt=urn:btih:AB&dn=old", "new", "magnet:?xt=urn:btih:AB&dn=old"},
      {"magnet:?DN=old&xt=urn:btih:AB", "new", "magnet:?DN=old&xt=urn:btih:AB"},
      {"magnet:?xt=urn:btih:AB&tr=http%3A%2F%2Ft", "n",
       "magnet:?xt=urn:btih:AB&tr=http%3A%2F%2Ft&dn=n"},
      {"magnet:?xt=urn:btih:AB&", "n", "magnet:?xt=urn:btih:AB&dn=n"},
      {"magnet:?xt=urn:btih:AB#frag", "n", "magnet:?xt=urn:btih:AB&dn=n#frag"},
      {"magnet:?", "n", "magnet:?dn=n"},
      {"magnet:?xt=urn:btih:AB", "", "magnet:?xt=urn:btih:AB"},
      {"http://engine1.example/x.torrent", "n", "http://engine1.example/x.torrent"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MagnetWithName(c.magnet, c.name), c.expected) << c.magnet;
  }
}

}  // namespace
}  // namespace trawler
