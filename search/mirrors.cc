/*
 * Tries a site's hosts one by one and reports the skipped ones: FetchFromHosts orders the hosts
 * through HostsToTry, collects each attempt's transport reports under a ScopedExchangeObserver,
 * asks SkipReason whether to move on, and tells each skip to the thread's innermost
 * ScopedHostSkipObserver through a thread-local pointer that the scoped objects push and pop.
 */
#include "search/mirrors.h"

#include <algorithm>
#include <utility>

namespace trawler {
namespace {

// Each thread sees only its own innermost observer; the constructor saves the previous pointer and
// the destructor restores it, so observers must end in reverse order of creation.
thread_local ScopedHostSkipObserver::Observer* threadSkipObserver = nullptr;

void PublishSkip(const HostSkip& skip) {
  if (threadSkipObserver == nullptr || !*threadSkipObserver) return;
  try {
    (*threadSkipObserver)(skip);
  } catch (...) {
    // An observer is a bystander: its failure must not change the search.
  }
}

}  // namespace

std::string HostsInUse::Get(int siteId) const {
  const std::lock_guard lock(mutex_);
  const auto found = origins_.find(siteId);
  return found == origins_.end() ? std::string() : found->second;
}

void HostsInUse::Remember(int siteId, const std::string& origin) {
  const std::lock_guard lock(mutex_);
  origins_[siteId] = origin;
}

ScopedHostSkipObserver::ScopedHostSkipObserver(Observer observer)
    : observer_(std::move(observer)), previous_(threadSkipObserver) {
  threadSkipObserver = &observer_;
}

ScopedHostSkipObserver::~ScopedHostSkipObserver() { threadSkipObserver = previous_; }

std::string SkipReason(const std::vector<TransportReport>& reports) {
  for (const TransportReport& report : reports) {
    if (!GaveNoHttpAnswer(report)) continue;
    // The first report with no HTTP answer decides; one carrying a status names it, the others
    // name the outcome.
    if (report.httpStatus != 0) return "answered HTTP " + std::to_string(report.httpStatus);
    std::string why(OutcomeName(report.outcome));
    if (!report.errorText.empty()) why += " (" + report.errorText + ")";
    return why;
  }
  return {};
}

std::vector<std::string> HostsToTry(const SiteDefinition& site, const HostsInUse* inUse) {
  std::vector<std::string> order = site.hosts;
  if (inUse == nullptr) return order;
  const std::string current = inUse->Get(site.siteId);
  const auto found = std::find(order.begin(), order.end(), current);
  // rotate moves only the host in use to the front and keeps the others in table order: {a, b, c}
  // with c in use gives {c, a, b}.
  if (found != order.end()) std::rotate(order.begin(), found, found + 1);
  return order;
}

std::string FetchFromHosts(const SiteDefinition& site, HostsInUse* inUse,
                           const std::function<void(const std::string& origin)>& fetch) {
  const std::vector<std::string> order = HostsToTry(site, inUse);
  if (order.size() <= 1) {
    // One host: nothing to choose, and the exchange reports reach the caller directly.
    std::string origin = order.empty() ? std::string() : order.front();
    fetch(origin);
    return origin;
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::vector<TransportReport> reports;
    const ScopedExchangeObserver observer(
        [&reports](const TransportReport& report) { reports.push_back(report); });
    fetch(order[i]);
    const std::string why = SkipReason(reports);
    // The last host is returned even when it would be skipped, with its reports passed on, but it
    // is remembered only if it answered.
    if (why.empty() || i + 1 == order.size()) {
      // This host's answer is the site's: its reports go on to whoever watches.
      for (const TransportReport& report : reports) observer.PassOn(report);
      if (why.empty() && inUse != nullptr) inUse->Remember(site.siteId, order[i]);
      return order[i];
    }
    PublishSkip({site.siteId, order[i], why});
  }
  return order.back();  // not reached: the last host always returns above
}

}  // namespace trawler
