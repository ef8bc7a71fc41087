/*
 * Finds the detail command's site, from --site or from the host the link names, and turns a whole
 * detail-page URL back into the link that site expects. It then looks the address up with the
 * run's transport settings. The address goes to stdout as one line, while skipped hosts, the
 * reason for no address and any placeholder-host hint go to stderr. The returned exit code tells
 * found, none and failed apart.
 */
#include "cli/detail_command.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/exit_codes.h"
#include "cli/placeholder_hint.h"
#include "search/hits.h"
#include "search/search_runner.h"
#include "text/code_page.h"
#include "text/text_ops.h"

namespace trawler {
namespace {

// Only the first prefix.size() bytes are lowered; a text shorter than the prefix stays shorter and
// so never matches.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return ToLowerAscii(text.substr(0, prefix.size())) == ToLowerAscii(prefix);
}

// The link of a site whose detail page is "http://" + host + "/" + link, given either as
// the page shows it or as the whole URL of a detail page of that host; a usage error for a
// URL of another host.
Result<std::string> LinkAfterHost(const std::string& argument, const SiteDefinition& site) {
  std::string_view rest = argument;
  if (StartsWithIgnoringCase(rest, "http://")) {
    rest.remove_prefix(7);
  } else if (StartsWithIgnoringCase(rest, "https://")) {
    rest.remove_prefix(8);
  } else {
    // Without a scheme, the argument already is the link as the page shows it.
    return argument;
  }
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const Text given = ToLowerAscii(authority);
  std::string hosts;
  bool ofSite = false;
  for (const std::string& origin : site.hosts) {
    const std::string host(HostAndPort(origin));
    // A URL may spell the default port, so for an http origin of a.example both "a.example" and
    // "a.example:80" match; every host is still added to `hosts` for the error text.
    const std::string port = origin.starts_with("https:") ? ":443" : ":80";
    ofSite = ofSite || given == ToLowerAscii(host) || given == ToLowerAscii(host + port);
    hosts += (hosts.empty() ? "" : ", ") + ShownHost(origin);
  }
  if (!ofSite) {
    return Fail("the link is a URL of " + std::string(authority) + ", not of site " +
                std::to_string(site.siteId) + " (" + hosts + ")");
  }
  return std::string(slash == std::string_view::npos ? "" : rest.substr(slash + 1));
}

}  // namespace

Result<int> RunDetailCommand(const CliOptions& options, const RunSiteTable& table,
                             const HintSurroundings& hints, Printer& printer) {
  // With --site, only its first site counts; a null result means neither the site number nor the
  // URL's host named a site.
  const SiteDefinition* const found = options.sites.empty()
                                          ? SiteOfUrl(options.argument, table.Sites())
                                          : FindSite(options.sites.front(), table.Sites());
  if (found == nullptr) {
    return Fail("no site has the host of " + options.argument + ": give --site N");
  }
  const SiteDefinition& site = *found;
  std::string link = options.argument;
  if (site.detailRule == DetailRule::kLinkAfterHost) {
    Result<std::string> stripped = LinkAfterHost(link, site);
    if (!stripped) return stripped.error();
    link = std::move(*stripped);
  }
  const ScopedTransportSettings settings(TransportSettingsFor(options));
  HostsInUse inUse;
  const AddressLookup lookup =
      LookUpAddress(table.Sites(), site.siteId, {"", "", "", "", Utf8ToGbk(link)}, &inUse);
  std::string served = inUse.Get(site.siteId);
  // When no host was reported in use, the lines on stderr name the site's last host.
  if (served.empty()) served = site.hosts.back();
  for (const HostSkip& skip : lookup.skips) {
    printer.Err("site " + std::to_string(site.siteId) + " (" + ShownHost(skip.host) +
                "): skipped: " + skip.why);
  }
  if (!lookup.address.empty()) {
    const Result<> printed =
        printer.Out(PlainField(ReadableText(lookup.address, options.raw)) + "\n");
    if (!printed) return printed.error();
    return kExitHits;
  }
  const std::string head = "site " + std::to_string(site.siteId) + " (" + ShownHost(served) + "): ";
  PlaceholderHint hint(hints.inBuildTree);
  int code = kExitNoHits;
  // No reports means no request was sent, which happens for an empty link.
  if (lookup.reports.empty()) {
    printer.Err(head + "no download address: the link is empty");
  } else if (const auto failure = RequestFailure(lookup.reports)) {
    printer.Err(head + "could not fetch the detail page: " + *failure);
    code = kExitFailed;
  } else {
    printer.Err(head + "no download address: the detail page (" +
                std::to_string(lookup.reports.back().bytesRead) + " bytes) holds none");
  }
  // The hint looks at the reports whatever the outcome, so it also follows a failed fetch of a
  // placeholder host.
  hint.Check(site, lookup.reports, printer);
  return code;
}

}  // namespace trawler
