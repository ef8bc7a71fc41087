/*
 * Turns Torznab request arguments into a checked TorznabQuery and writes the caps, search and
 * error answers as XML through libxml2's text writer. Document wraps the writer so each call's
 * result is checked and any failure throws. Every text and attribute value first passes through
 * XmlSafeText, which keeps only well-formed UTF-8 of characters that XML 1.0 allows. Dates go both
 * ways: ParseSiteDate reads a site's date column as UTC, and Rfc822Date formats times for pubDate
 * and lastBuildDate.
 */
#include "feed/torznab.h"

#include <libxml/parser.h>
#include <libxml/xmlwriter.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <stdexcept>

#include "text/keyword_check.h"

namespace trawler {
namespace {

// The namespace bound to the torznab: prefix used by the attr elements.
constexpr const char* kTorznabNamespace = "http://torznab.com/schemas/2015/feed";

// The first argument with the name wins, and later values of a repeated name are ignored; returns
// null when the name is absent.
const std::string* Argument(const QueryArguments& arguments, std::string_view name) {
  for (const auto& [key, value] : arguments) {
    if (key == name) return &value;
  }
  return nullptr;
}

// A whole decimal number of at most 9 digits; nullopt for anything else.
std::optional<int> Number(std::string_view text) {
  // Nine digits keep the value below 1,000,000,000, inside a 32-bit int; a sign, a space or empty
  // text fails.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Every bad-value error shares one code and a common prefix.
TorznabError Incorrect(std::string description) {
  return {kTorznabIncorrectParameter, "incorrect parameter: " + std::move(description)};
}

// These deleters let unique_ptr free the libxml2 objects even when a write throws.
struct BufferDeleter {
  void operator()(xmlBufferPtr buffer) const { xmlBufferFree(buffer); }
};
struct WriterDeleter {
  void operator()(xmlTextWriterPtr writer) const { xmlFreeTextWriter(writer); }
};

// libxml2 takes UTF-8 as unsigned xmlChar; this only reinterprets the pointer.
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// A document being written; every call checks the writer's result.
class Document {
 public:
  // The writer writes into buffer_, which is declared first, so buffer_ is destroyed after the
  // writer that refers to it.
  Document() : buffer_(xmlBufferCreate()) {
    if (!buffer_) throw std::bad_alloc();
    writer_.reset(xmlNewTextWriterMemory(buffer_.get(), 0));
    if (!writer_) throw std::bad_alloc();
    Check(xmlTextWriterStartDocument(writer_.get(), "1.0", "UTF-8", nullptr));
  }

  void Start(const char* name) { Check(xmlTextWriterStartElement(writer_.get(), X(name))); }
  void End() { Check(xmlTextWriterEndElement(writer_.get())); }
  // Values are filtered here; the writer itself escapes markup characters such as & and <.
  void Attribute(const char* name, std::string_view value) {
    const std::string safe = XmlSafeText(value);
    Check(xmlTextWriterWriteAttribute(writer_.get(), X(name), X(safe.c_str())));
  }
  void Element(const char* name, std::string_view text) {
    const std::string safe = XmlSafeText(text);
    Check(xmlTextWriterWriteElement(writer_.get(), X(name), X(safe.c_str())));
  }
  void WriteText(std::string_view text) {
    const std::string safe = XmlSafeText(text);
    Check(xmlTextWriterWriteString(writer_.get(), X(safe.c_str())));
  }
  // Writes an element that has only attributes, in the order given.
  void Empty(const char* name, std::initializer_list<std::pair<const char*, std::string>> attrs) {
    Start(name);
    for (const auto& [key, value] : attrs) Attribute(key, value);
    End();
  }
  // Ends every element still open, flushes, and copies out exactly xmlBufferLength bytes, so no
  // terminating NUL is relied on.
  std::string Finish() {
    Check(xmlTextWriterEndDocument(writer_.get()));
    Check(xmlTextWriterFlush(writer_.get()));
    const xmlChar* content = xmlBufferContent(buffer_.get());
    return {reinterpret_cast<const char*>(content),
            static_cast<std::size_t>(xmlBufferLength(buffer_.get()))};
  }

 private:
  // libxml2 writer calls return a negative number on failure.
  static void Check(int result) {
    if (result < 0) throw std::runtime_error("the XML writer failed");
  }
  std::unique_ptr<xmlBuffer, BufferDeleter> buffer_;
  std::unique_ptr<xmlTextWriter, WriterDeleter> writer_;
};

// Keeps the characters XML 1.0 allows: below 0x20 only tab, newline and carriage return; no
// surrogates; not U+FFFE or U+FFFF; nothing above U+10FFFF.
bool Allowed(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// Standard UTF-8 encoding of one code point; it is called here only for U+FFFD, which becomes the
// bytes EF BF BD.
void AppendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6U));
    out += static_cast<char>(0x80 | (c & 0x3FU));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12U));
    out += static_cast<char>(0x80 | ((c >> 6U) & 0x3FU));
    out += static_cast<char>(0x80 | (c & 0x3FU));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18U));
    out += static_cast<char>(0x80 | ((c >> 12U) & 0x3FU));
    out += static_cast<char>(0x80 | ((c >> 6U) & 0x3FU));
    out += static_cast<char>(0x80 | (c & 0x3FU));
  }
}

// tm_wday counts from Sunday and tm_mon from January, matching the order of these tables.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// libxml2's global initialisation, done once before any document is written.
void InitTorznabWriter() { xmlInitParser(); }

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one check per argument, in a row
std::variant<TorznabQuery, TorznabError> ParseTorznabQuery(const QueryArguments& arguments,
                                                           int year) {
  // t is the only required argument; each check below returns at the first failure.
  TorznabQuery query;
  const std::string* function = Argument(arguments, "t");
  if (function == nullptr || function->empty()) {
    return TorznabError{kTorznabMissingParameter, "missing parameter: t"};
  }
  if (*function == "caps") {
    query.function = TorznabQuery::Function::kCaps;
  } else if (*function == "search") {
    query.function = TorznabQuery::Function::kSearch;
  } else {
    return TorznabError{kTorznabNoFunction, "no such function: only caps and search are served"};
  }
  // The key is only recorded here; the server compares it.
  if (const std::string* key = Argument(arguments, "apikey")) query.apikey = *key;
  if (const std::string* limit = Argument(arguments, "limit")) {
    const std::optional<int> value = Number(*limit);
    if (!value) return Incorrect("limit must be a whole number from 0");
    // A larger limit is capped rather than refused, so limit=100000 becomes kTorznabMaxLimit;
    // without a limit argument the query keeps its default.
    query.limit = std::min(*value, kTorznabMaxLimit);
  }
  if (const std::string* offset = Argument(arguments, "offset")) {
    const std::optional<int> value = Number(*offset);
    if (!value) return Incorrect("offset must be a whole number from 0");
    query.offset = *value;
  }
  // The query matches when any listed category falls in the same thousand as kTorznabCategory.
  // Every piece must be a number, so "2000," fails on its empty last piece.
  if (const std::string* categories = Argument(arguments, "cat");
      categories != nullptr && !categories->empty()) {
    query.categoryMatches = false;
    std::string_view rest = *categories;
    for (;;) {
      const std::size_t comma = rest.find(',');
      const std::optional<int> category = Number(rest.substr(0, comma));
      if (!category) return Incorrect("cat must be numbers separated by commas");
      // 8000 "Other" and its sub-categories hold every hit.
      if (*category / 1000 == kTorznabCategory / 1000) query.categoryMatches = true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  const std::string* keyword = Argument(arguments, "q");
  if (keyword == nullptr || keyword->empty()) {
    // With no keyword, the year passed in is searched as its decimal text.
    query.keyword = std::to_string(year);
  } else {
    if (keyword->size() > kTorznabMaxKeyword) {
      return Incorrect("q is longer than " + std::to_string(kTorznabMaxKeyword) + " bytes");
    }
    // A non-empty answer from GbkTextProblem becomes the error description.
    if (std::string why = GbkTextProblem(*keyword, "q"); !why.empty()) {
      return Incorrect(std::move(why));
    }
    query.keyword = *keyword;
  }
  return query;
}

// Decodes UTF-8 by hand. A byte that cannot start a sequence (0x80 to 0xC1, 0xF5 to 0xFF), a
// truncated sequence, a bad continuation byte or an overlong form becomes U+FFFD, and decoding
// resumes at the next byte. Well-formed characters that XML forbids, such as U+0001 or a
// surrogate, are dropped without replacement. Example: "a\xC3" gives "a" and then U+FFFD, because
// the two-byte sequence runs past the end.
std::string XmlSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    // The lead byte fixes the sequence length and the smallest code point that length may encode;
    // 0xC0 and 0xC1 could only start overlong forms, so they are not leads.
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1FU;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0FU;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07U;
      least = 0x10000;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0U) != 0x80U) {
        valid = false;
      } else {
        c = (c << 6U) | (next & 0x3FU);
      }
    }
    // For example, E0 80 80 decodes to 0, which is below 0x800, so it is rejected.
    if (valid && c < least) valid = false;  // overlong
    if (!valid) {
      AppendCodePoint(out, 0xFFFD);
      ++i;  // resynchronise on the next byte
      continue;
    }
    // Copies the original bytes rather than re-encoding them; a lead of F4 can decode above
    // U+10FFFF, and Allowed drops that case.
    if (Allowed(c)) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// Always UTC, written as +0000, with every field zero-padded: the 5th day at 9:03:07 gives "05"
// and "09:03:07".
std::string Rfc822Date(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  const auto padded = [](int value, std::size_t width) {
    std::string digits = std::to_string(value);
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
  };
  return std::string(kDays.at(static_cast<std::size_t>(parts.tm_wday))) + ", " +
         padded(parts.tm_mday, 2) + " " + kMonths.at(static_cast<std::size_t>(parts.tm_mon)) + " " +
         padded(parts.tm_year + 1900, 4) + " " + padded(parts.tm_hour, 2) + ":" +
         padded(parts.tm_min, 2) + ":" + padded(parts.tm_sec, 2) + " +0000";
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one check per field, in a row
std::optional<std::time_t> ParseSiteDate(std::string_view text) {
  // A field that would run past the end gives nullopt instead of reading out of range.
  const auto field = [&text](std::size_t at, std::size_t length) -> std::optional<int> {
    if (at + length > text.size()) return std::nullopt;
    return Number(text.substr(at, length));
  };
  // Accepts exactly "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS"; any other length
  // fails before any index is read.
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = field(0, 4);
  const auto month = field(5, 2);
  const auto day = field(8, 2);
  if (!year || !month || !day || *year < 1970 || *month < 1 || *month > 12 || *day < 1) {
    return std::nullopt;
  }
  // February is allowed 29 days in this table; the leap test rejects the 29th in other years, such
  // as 2100, which is divisible by 100 but not by 400.
  constexpr std::array<int, 12> kMonthDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  if (*day > kMonthDays.at(static_cast<std::size_t>(*month - 1)) ||
      (*month == 2 && *day == 29 && !leap)) {
    return std::nullopt;
  }
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (text.size() >= 16) {
    if (text[10] != ' ' || text[13] != ':') return std::nullopt;
    const auto h = field(11, 2);
    const auto m = field(14, 2);
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    hour = *h;
    minute = *m;
    if (text.size() == 19) {
      const auto s = field(17, 2);
      if (text[16] != ':' || !s || *s > 59) return std::nullopt;
      second = *s;
    }
  }
  // timegm reads the parts as UTC; no site's local time offset is applied.
  std::tm parts{};
  parts.tm_year = *year - 1900;
  parts.tm_mon = *month - 1;
  parts.tm_mday = *day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return timegm(&parts);
}

// Only keyword search is offered; the other search types are listed as unavailable, and every hit
// belongs to the single category.
std::string CapsDocument(std::string_view title) {
  Document doc;
  doc.Start("caps");
  doc.Empty("server", {{"version", "1.3"}, {"title", std::string(title)}});
  doc.Empty("limits", {{"default", std::to_string(kTorznabDefaultLimit)},
                       {"max", std::to_string(kTorznabMaxLimit)}});
  doc.Start("searching");
  doc.Empty("search", {{"available", "yes"}, {"supportedParams", "q"}});
  doc.Empty("tv-search", {{"available", "no"}, {"supportedParams", "q"}});
  doc.Empty("movie-search", {{"available", "no"}, {"supportedParams", "q"}});
  doc.Empty("music-search", {{"available", "no"}, {"supportedParams", "q"}});
  doc.Empty("audio-search", {{"available", "no"}, {"supportedParams", "q"}});
  doc.Empty("book-search", {{"available", "no"}, {"supportedParams", "q"}});
  doc.End();
  doc.Start("categories");
  doc.Empty("category", {{"id", std::to_string(kTorznabCategory)}, {"name", "Other"}});
  doc.End();
  doc.End();
  return doc.Finish();
}

// Builds an RSS 2.0 channel. The Start and End calls must pair up, and the last two close channel
// and then rss.
std::string SearchDocument(const ChannelInfo& channel, std::span<const FeedItem> items) {
  Document doc;
  doc.Start("rss");
  doc.Attribute("version", "2.0");
  doc.Attribute("xmlns:atom", "http://www.w3.org/2005/Atom");
  doc.Attribute("xmlns:torznab", kTorznabNamespace);
  doc.Start("channel");
  doc.Empty("atom:link",
            {{"href", channel.selfUrl}, {"rel", "self"}, {"type", "application/rss+xml"}});
  doc.Element("title", channel.title);
  doc.Element("description", "Search hits of the trawler sites");
  doc.Element("link", channel.selfUrl);
  doc.Element("lastBuildDate", Rfc822Date(channel.lastBuild));
  for (const FeedItem& item : items) {
    // When the size is unknown, no size element or attr is written and the enclosure length is
    // "0".
    const std::string size = item.sizeBytes ? std::to_string(*item.sizeBytes) : "";
    doc.Start("item");
    doc.Element("title", item.title);
    doc.Start("guid");
    doc.Attribute("isPermaLink", "false");
    doc.WriteText(item.guid);
    doc.End();
    doc.Element("link", item.link);
    if (!item.detailUrl.empty()) doc.Element("comments", item.detailUrl);
    if (item.published) doc.Element("pubDate", Rfc822Date(*item.published));
    if (!size.empty()) doc.Element("size", size);
    doc.Element("category", std::to_string(kTorznabCategory));
    doc.Empty("enclosure", {{"url", item.link},
                            {"length", size.empty() ? "0" : size},
                            {"type", "application/x-bittorrent"}});
    if (!size.empty()) doc.Empty("torznab:attr", {{"name", "size"}, {"value", size}});
    doc.Empty("torznab:attr", {{"name", "category"}, {"value", std::to_string(kTorznabCategory)}});
    // infohash and magneturl appear only when ResultOf set them, that is, for a site whose link is
    // a magnet address.
    if (!item.infoHash.empty()) {
      doc.Empty("torznab:attr", {{"name", "infohash"}, {"value", item.infoHash}});
    }
    if (!item.magnet.empty()) {
      doc.Empty("torznab:attr", {{"name", "magneturl"}, {"value", item.magnet}});
    }
    doc.End();
  }
  doc.End();
  doc.End();
  return doc.Finish();
}

// Writes a single empty error element carrying the code and description as attributes.
std::string ErrorDocument(const TorznabError& error) {
  Document doc;
  doc.Empty("error", {{"code", std::to_string(error.code)}, {"description", error.description}});
  return doc.Finish();
}

}  // namespace trawler
