// The site file loader over any bytes as a file:
// - it ends with problems (each "fuzz.toml:LINE:COLUMN: message", line and column from 1, a
//   message) and no row, or with a valid row (or a valid removal) and no problem;
// - a valid row shows as a file that parses back to the same row;
// - a valid row is searchable: its routine runs over the in-memory port with a transport
//   that answers every request with the input itself, and a click on its first row runs
//   its detail rule. Nothing crashes; no byte goes to the network.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "search/result_details.h"
#include "search/site_files.h"
#include "search/site_search.h"
#include "search/table_port.h"
#include "web/transport.h"

namespace {

using trawler::fuzz::Check;

void SearchWith(const trawler::SiteDefinition& site, const std::string& page) {
  const trawler::ScopedTransportOverride network([&page](const trawler::TransportRequest&) {
    trawler::TransportResponse response;
    response.body = page;
    response.headerBlock = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
    return response;
  });
  const trawler::SiteDefinition rows[] = {site};
  trawler::TableControlsPort port(rows);
  port.SelectSiteIndex(0);
  port.SetKeyword("fuzz");
  trawler::HostsInUse inUse;
  trawler::SearchSite(site, port, trawler::PageCounter(1), &inUse);
  const auto found = port.Rows();
  for (std::size_t i = 0; i < found.size(); ++i) Check(found[i][0] == std::to_string(i + 1));
  if (!found.empty()) {
    port.SelectRow(0);
    trawler::OnResultListClicked(port, rows, &inUse);
    Check(port.Rows() == found);
    Check(port.TitleText() == found[0][1]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const trawler::SiteFile file = trawler::ParseSiteFile(text, "fuzz.toml");
  if (!file.problems.empty()) {
    Check(!file.site.has_value());
    for (const trawler::SiteProblem& problem : file.problems) {
      Check(problem.file == "fuzz.toml" && problem.line >= 1 && problem.column >= 1 &&
            !problem.message.empty());
    }
    return 0;
  }
  Check(file.site.has_value() != file.disabled);
  if (!file.site) return 0;
  const trawler::SiteFile again = trawler::ParseSiteFile(trawler::ShowSite(*file.site), "again");
  Check(again.problems.empty() && again.site.has_value() && *again.site == *file.site);
  SearchWith(*file.site, text);
  return 0;
}
