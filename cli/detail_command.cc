#include "cli/detail_command.h"

#include <optional>
#include <string>
#include <string_view>

#include "cli/exit_codes.h"
#include "cli/hits.h"
#include "cli/placeholder_hint.h"
#include "search/search_runner.h"
#include "text/code_page.h"
#include "text/text_ops.h"

namespace trawler {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return ToLowerAscii(text.substr(0, prefix.size())) == ToLowerAscii(prefix);
}

// The link of a site whose detail page is "http://" + host + "/" + link, given either as
// the page shows it or as the whole URL of a detail page of that host; nullopt (and the
// reason in `error`) for a URL of another host.
std::optional<std::string> LinkAfterHost(const std::string& argument, const SiteDefinition& site,
                                         std::string& error) {
  std::string_view rest = argument;
  if (StartsWithIgnoringCase(rest, "http://")) {
    rest.remove_prefix(7);
  } else if (StartsWithIgnoringCase(rest, "https://")) {
    rest.remove_prefix(8);
  } else {
    return argument;
  }
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string host(site.host);
  const Text given = ToLowerAscii(authority);
  if (given != ToLowerAscii(host) && given != ToLowerAscii(host + ":80")) {
    error = "the link is a URL of " + std::string(authority) + ", not of site " +
            std::to_string(site.siteId) + " (" + host + ")";
    return std::nullopt;
  }
  return std::string(slash == std::string_view::npos ? "" : rest.substr(slash + 1));
}

}  // namespace

int RunDetailCommand(const CliOptions& options, const RunSiteTable& table,
                     const HintSurroundings& hints, Printer& printer) {
  const SiteDefinition& site = *FindSite(options.sites.front(), table.Sites());
  std::string link = options.argument;
  if (site.detailRule == DetailRule::kLinkAfterHost) {
    std::string error;
    const std::optional<std::string> stripped = LinkAfterHost(link, site, error);
    if (!stripped) return UsageError(error, printer);
    link = *stripped;
  }
  const ScopedTransportSettings settings(TransportSettingsFor(options));
  const AddressLookup lookup =
      LookUpAddress(table.Sites(), site.siteId, {"", "", "", "", Utf8ToGbk(link)});
  if (!lookup.address.empty()) {
    printer.Out(PlainField(ReadableText(lookup.address, options.raw)) + "\n");
    return kExitHits;
  }
  const std::string head =
      "site " + std::to_string(site.siteId) + " (" + std::string(site.host) + "): ";
  PlaceholderHint hint(hints.inBuildTree);
  int code = kExitNoHits;
  if (lookup.reports.empty()) {
    printer.Err(head + "no download address: the link is empty");
  } else if (const auto failure = RequestFailure(lookup.reports)) {
    printer.Err(head + "could not fetch the detail page: " + *failure);
    code = kExitFailed;
  } else {
    printer.Err(head + "no download address: the detail page (" +
                std::to_string(lookup.reports.back().bytesRead) + " bytes) holds none");
  }
  hint.Check(site, lookup.reports, printer);
  return code;
}

}  // namespace trawler
