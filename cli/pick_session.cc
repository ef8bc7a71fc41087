/*
 * Runs the interactive pick: shows the hits as a table, prompts until an answer reads cleanly,
 * looks up each chosen hit's download address and passes the addresses to HandOnAddresses.
 * Addresses and their "hit N" labels travel in two parallel vectors that are indexed together. A
 * failed lookup or a failed hand-on is reported on stderr and turns the code into kExitFailed;
 * only a failed write to stdout returns an error.
 */
#include "cli/pick_session.h"

#include "cli/exit_codes.h"
#include "cli/output.h"
#include "cli/pick.h"
#include "search/search_runner.h"

namespace trawler {

Result<int> HandOnAddresses(const std::vector<std::string>& addresses,
                            const std::vector<std::string>& labels, AddressAction action,
                            const DesktopSession& desktop, const std::string& head,
                            Printer& printer) {
  // Having nothing to hand on, for example when every lookup failed, is not a failure here; the
  // caller keeps its own code.
  if (addresses.empty()) return kExitHits;
  switch (action) {
    case AddressAction::kPrint: {
      std::string text;
      for (const std::string& address : addresses) text += PlainField(address) + "\n";
      if (Result<> printed = printer.Out(text); !printed) return printed.error();
      return kExitHits;
    }
    case AddressAction::kCopy: {
      // For the clipboard the addresses are joined unfiltered by PlainField, with no line end
      // after the last one.
      std::string text;
      for (const std::string& address : addresses) {
        if (!text.empty()) text += '\n';
        text += address;
      }
      std::string tool;
      if (const Result<> copied = CopyToClipboard(text, desktop, tool); !copied) {
        printer.Err(head + "cannot copy: " + copied.error().message);
        return kExitFailed;
      }
      std::string line = head + "copied ";
      line +=
          addresses.size() == 1 ? labels.front() : std::to_string(addresses.size()) + " addresses";
      line += " with " + tool;
      printer.Err(line);
      return kExitHits;
    }
    case AddressAction::kOpen: {
      int code = kExitHits;
      // A failure does not stop the loop: the remaining addresses are still opened, and the
      // failure only sets the code.
      for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (!OpenableAddress(addresses[i])) {
          printer.Err(head + "will not open " + labels[i] + ": '" + PlainField(addresses[i]) +
                      "' is not a magnet, http or https address");
          code = kExitFailed;
        } else if (const Result<> opened = OpenWithDesktop(addresses[i]); !opened) {
          std::string line = head + "cannot open ";
          line += labels[i];
          line += ": ";
          line += opened.error().message;
          printer.Err(line);
          code = kExitFailed;
        } else {
          printer.Err(head + "opened " + labels[i] + " with xdg-open");
        }
      }
      return code;
    }
  }
  // This is reached only for an action value outside the enumerators.
  return kExitFailed;
}

Result<int> PickAndFetch(std::span<const PickCandidate> candidates,
                         std::span<const SiteDefinition> sites, const PickSettings& settings,
                         const LineReader& readLine, Printer& printer) {
  if (candidates.empty()) return kExitHits;
  std::vector<Hit> hits;
  hits.reserve(candidates.size());
  // PickTable takes a span of Hit, so the hits are copied out of the candidates.
  for (const PickCandidate& candidate : candidates) hits.push_back(candidate.hit);
  if (Result<> shown =
          printer.Out(PickTable(hits, settings.showSite, settings.columns, settings.color));
      !shown) {
    return shown.error();
  }
  PickAnswer answer;
  for (;;) {
    if (Result<> asked = printer.Out(std::string(kPickPrompt) + " "); !asked) return asked.error();
    const std::optional<std::string> line = readLine();
    if (!line) {
      // The terminal's next line starts on a line of its own.
      if (Result<> ended = printer.Out("\n"); !ended) return ended.error();
      return kExitHits;
    }
    answer = ReadPickAnswer(*line, static_cast<int>(candidates.size()));
    if (answer.quit) return kExitHits;
    // A bad answer is reported and the prompt comes again; only a clean answer leaves the loop.
    if (answer.error.empty()) break;
    printer.Err("trawler-cli: " + answer.error);
  }
  // The object lives until return, so it spans every lookup below and the hand-on.
  const ScopedTransportSettings transport(settings.transport);
  int code = kExitHits;
  std::vector<std::string> addresses;
  std::vector<std::string> labels;
  for (const int number : answer.numbers) {
    // ReadPickAnswer returns only numbers in 1..count, so number - 1 is a valid index.
    const PickCandidate& candidate = candidates[static_cast<std::size_t>(number - 1)];
    const std::string label = "hit " + std::to_string(number);
    const AddressLookup lookup = LookUpAddress(sites, candidate.hit.site, candidate.row);
    // Always decoded: the address is used, not looked at.
    const std::string address = ReadableText(lookup.address, /*raw=*/false);
    if (address.empty()) {
      printer.Err("trawler-cli: " + label + " (site " + std::to_string(candidate.hit.site) +
                  "): no download address (" +
                  RequestFailure(lookup.reports).value_or("the detail page holds none") + ")");
      code = kExitFailed;
      // A hit with no address is skipped, and the others are still fetched.
      continue;
    }
    addresses.push_back(address);
    labels.push_back(label);
  }
  const Result<int> handed = HandOnAddresses(addresses, labels, settings.action, settings.desktop,
                                             "trawler-cli: ", printer);
  if (!handed) return handed.error();
  // Example: one lookup failed (code is kExitFailed) and the rest were printed (kExitHits), so the
  // result is kExitFailed.
  return *handed == kExitFailed ? kExitFailed : code;
}

}  // namespace trawler
