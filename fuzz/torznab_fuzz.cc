// trawler-feed's query parsing and item writing: the input is split into query arguments
// ("name=value" items between "&", taken as decoded bytes) and into the texts of an item;
// every document written must be well-formed XML (read back with libxml2), and a query that
// parses must keep its limit and offset in range.
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "feed/torznab.h"
#include "fuzz/fuzz_check.h"

namespace {

void CheckWellFormed(const std::string& document) {
  xmlDocPtr parsed =
      xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  trawler::fuzz::Check(parsed != nullptr, "the document is well-formed XML");
  xmlFreeDoc(parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  trawler::QueryArguments arguments;
  std::string_view rest = input;
  while (!rest.empty() && arguments.size() < 64) {
    const std::size_t end = rest.find('&');
    const std::string_view item = rest.substr(0, end);
    const std::size_t equals = item.find('=');
    arguments.emplace_back(
        std::string(item.substr(0, equals)),
        equals == std::string_view::npos ? "" : std::string(item.substr(equals + 1)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const auto parsed = trawler::ParseTorznabQuery(arguments, 2026);
  if (const auto* query = std::get_if<trawler::TorznabQuery>(&parsed)) {
    trawler::fuzz::Check(query->limit >= 0 && query->limit <= trawler::kTorznabMaxLimit,
                         "limit in range");
    trawler::fuzz::Check(query->offset >= 0, "offset in range");
    trawler::fuzz::Check(!query->keyword.empty(), "a keyword to search");
  } else {
    CheckWellFormed(trawler::ErrorDocument(std::get<trawler::TorznabError>(parsed)));
  }
  // The same bytes as the texts of an item, as hostile pages could give them.
  trawler::FeedItem item;
  const std::size_t third = input.size() / 3;
  item.title = std::string(input.substr(0, third));
  item.guid = std::string(input.substr(third, third));
  item.link = std::string(input.substr(2 * third));
  item.detailUrl = item.guid;
  item.magnet = item.link;
  item.infoHash = item.title;
  item.sizeBytes = static_cast<std::int64_t>(size);
  item.published = trawler::ParseSiteDate(item.guid);
  const trawler::FeedItem items[] = {item, item};
  CheckWellFormed(trawler::SearchDocument({item.title, item.link, 0}, items));
  CheckWellFormed(trawler::CapsDocument(item.title));
  return 0;
}
