#include "search/search_runner.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "search/page_counter.h"
#include "search/result_details.h"
#include "search/site_search.h"

namespace trawler {
namespace {

// libcurl's CURLE_COULDNT_RESOLVE_PROXY (the cli library does not include curl.h).
constexpr int kCurlCouldNotResolveProxy = 5;

// Runs `action` on the calling thread and keeps what its requests reported and the hosts
// it skipped.
void WatchRequests(const std::function<void()>& action, Reports& reports,
                   std::vector<HostSkip>& skips) {
  const ScopedExchangeObserver observer(
      [&reports](const TransportReport& report) { reports.push_back(report); });
  const ScopedHostSkipObserver skipObserver(
      [&skips](const HostSkip& skip) { skips.push_back(skip); });
  action();
}

// The combo index of site `siteId` in a port over `sites`; -1 for none.
int IndexOf(std::span<const SiteDefinition> sites, int siteId) {
  const SiteDefinition* site = FindSite(siteId, sites);
  return site == nullptr ? -1 : static_cast<int>(site - sites.data());
}

// Holds a place of `siteId` in `gates` (when there are any) while it lives.
class GatePlace {
 public:
  GatePlace(SiteGates* gates, int siteId) : gates_(gates), siteId_(siteId) {
    if (gates_ != nullptr) gates_->Enter(siteId_);
  }
  ~GatePlace() {
    if (gates_ != nullptr) gates_->Leave(siteId_);
  }
  GatePlace(const GatePlace&) = delete;
  GatePlace& operator=(const GatePlace&) = delete;

 private:
  SiteGates* gates_;
  int siteId_;
};

}  // namespace

void SiteGates::Enter(int siteId) {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this, siteId] { return inFlight_[siteId] < perSite_; });
  ++inFlight_[siteId];
}

void SiteGates::Leave(int siteId) {
  {
    const std::lock_guard lock(mutex_);
    --inFlight_[siteId];
  }
  freed_.notify_all();
}

namespace {

// Why one request failed, with its URL; nullopt when it was answered in full (any status
// below 400).
std::optional<std::string> FailureOf(const TransportReport& report) {
  const std::string forUrl = report.url.empty() ? "" : " for " + report.url;
  if (report.outcome == TransportOutcome::kBodyLimit) {
    return "the page was cut at " + std::to_string(report.bytesRead >> 20) + " MiB" + forUrl;
  }
  if (report.outcome == TransportOutcome::kCouldNotResolve &&
      report.curlCode == kCurlCouldNotResolveProxy) {
    return "could not resolve the proxy (" + report.errorText + ")" + forUrl;
  }
  if (report.outcome != TransportOutcome::kCompleted) {
    std::string why(OutcomeName(report.outcome));
    if (!report.errorText.empty()) why += " (" + report.errorText + ")";
    return why + forUrl;
  }
  if (report.httpStatus >= 400) {
    return "the server answered HTTP " + std::to_string(report.httpStatus) + forUrl;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RequestFailure(const Reports& reports) {
  const bool anyFailed = std::any_of(reports.begin(), reports.end(), [](const auto& report) {
    return FailureOf(report).has_value();
  });
  if (!anyFailed) return std::nullopt;
  // Every request's outcome, in order: a failed request may be followed by another (site
  // 3's result request after a failed key page), and both are part of the story.
  std::string text;
  for (const TransportReport& report : reports) {
    if (!text.empty()) text += ", then ";
    const std::optional<std::string> failure = FailureOf(report);
    text += failure ? *failure
                    : "HTTP " + std::to_string(report.httpStatus) + " with " +
                          std::to_string(report.bytesRead) + " bytes for " + report.url;
  }
  return text;
}

bool ProxyUnresolved(const Reports& reports) {
  return std::any_of(reports.begin(), reports.end(), [](const TransportReport& report) {
    return report.outcome == TransportOutcome::kCouldNotResolve &&
           report.curlCode == kCurlCouldNotResolveProxy;
  });
}

AddressLookup LookUpAddress(std::span<const SiteDefinition> sites, int siteId,
                            const TableControlsPort::Row& row, HostsInUse* inUse) {
  TableControlsPort port(sites);
  port.SelectSiteIndex(IndexOf(sites, siteId));
  port.AppendFilledRow(0, row);
  port.SelectRow(0);
  AddressLookup lookup;
  WatchRequests([&port, sites, inUse] { OnResultListClicked(port, sites, inUse); }, lookup.reports,
                lookup.skips);
  lookup.address = port.AddressText();
  return lookup;
}

struct SearchRun::State {
  explicit State(SearchPlan searchPlan) : plan(std::move(searchPlan)) {}

  struct BlockState {
    Block block;
    bool searched = false;
    std::size_t addressesLeft = 0;
  };
  struct AddressTask {
    std::size_t block;
    std::size_t row;
  };
  // The work of one site; its workers take address tasks first, so that a block that has
  // been searched is finished before the next page is asked for.
  struct SiteWork {
    int siteId = 0;
    std::deque<std::size_t> searches;  // blocks to search
    std::deque<AddressTask> addressTasks;
    int busy = 0;  // tasks being run
    std::condition_variable wake;
  };

  const SearchPlan plan;
  HostsInUse inUse;  // the host that serves each site, for the whole run
  std::mutex mutex;
  std::condition_variable blockDone;
  std::vector<BlockState> blocks;
  std::deque<SiteWork> sites;
  std::deque<std::size_t> complete;  // blocks ready to hand out
  std::size_t handedOut = 0;
  bool stopped = false;  // the run was dropped: take no new task
  RunProgress progress;

  // Called with the mutex held.
  void Complete(std::size_t index) {
    complete.push_back(index);
    blockDone.notify_all();
  }

  void Search(std::size_t index) {
    Block& block = blocks[index].block;  // only this worker touches it until it is searched
    const std::span<const SiteDefinition> rows = plan.sites;
    TableControlsPort port(rows);
    port.SelectSiteIndex(IndexOf(rows, block.siteId));
    port.SetKeyword(plan.keyword);
    const PageCounter counter(block.page);
    const SiteDefinition& site = *FindSite(block.siteId, rows);
    WatchRequests([&] { SearchSite(site, port, counter, &inUse); }, block.reports, block.skips);
    block.rows = port.Rows();
    block.host = inUse.Get(site.siteId);
    if (block.host.empty()) block.host = HostsToTry(site, &inUse).back();
  }

  // The loop of one worker of `work`; ends when the site has nothing left to do.
  static void Work(const std::shared_ptr<State>& state, SiteWork& work) {
    const ScopedTransportSettings settings(state->plan.settings);
    std::unique_lock lock(state->mutex);
    for (;;) {
      if (state->stopped) break;
      if (!work.addressTasks.empty()) {
        const AddressTask task = work.addressTasks.front();
        work.addressTasks.pop_front();
        ++work.busy;
        const TableControlsPort::Row row = state->blocks[task.block].block.rows[task.row];
        lock.unlock();
        AddressLookup lookup;
        {
          const GatePlace place(state->plan.gates.get(), work.siteId);
          lookup = LookUpAddress(state->plan.sites, work.siteId, row, &state->inUse);
        }
        lock.lock();
        --work.busy;
        BlockState& target = state->blocks[task.block];
        target.block.addresses[task.row] = std::move(lookup);
        ++state->progress.addressesDone;
        if (--target.addressesLeft == 0) state->Complete(task.block);
      } else if (!work.searches.empty()) {
        const std::size_t index = work.searches.front();
        work.searches.pop_front();
        ++work.busy;
        lock.unlock();
        {
          const GatePlace place(state->plan.gates.get(), work.siteId);
          state->Search(index);
        }
        lock.lock();
        --work.busy;
        BlockState& target = state->blocks[index];
        target.searched = true;
        ++state->progress.searchesDone;
        const std::size_t hits = target.block.rows.size();
        if (state->plan.resolveAddresses && hits > 0) {
          target.block.addresses.resize(hits);
          target.addressesLeft = hits;
          state->progress.addresses += static_cast<int>(hits);
          for (std::size_t row = 0; row < hits; ++row) work.addressTasks.push_back({index, row});
          work.wake.notify_all();
        } else {
          state->Complete(index);
        }
      } else if (work.busy == 0) {
        break;  // nothing queued and nothing running that could queue more
      } else {
        work.wake.wait(lock);
      }
    }
    // Whoever waits sees the queue as this worker left it.
    work.wake.notify_all();
  }
};

SearchRun::SearchRun(const SearchPlan& plan) : state_(std::make_shared<State>(plan)) {
  State& state = *state_;
  for (const int siteId : plan.siteIds) {
    State::SiteWork& work = state.sites.emplace_back();
    work.siteId = siteId;
    for (std::int32_t i = 0; i < plan.pageCount; ++i) {
      Block block;
      block.siteId = siteId;
      block.page = plan.firstPage + i;
      work.searches.push_back(state.blocks.size());
      state.blocks.push_back({std::move(block)});
    }
  }
  state.progress.searches = static_cast<int>(state.blocks.size());
  const int workersPerSite =
      plan.resolveAddresses ? kRequestsPerSite : std::min(kRequestsPerSite, plan.pageCount);
  for (State::SiteWork& work : state.sites) {
    int started = 0;
    for (int i = 0; i < workersPerSite; ++i) {
      try {
        std::thread([state = state_, &work] { State::Work(state, work); }).detach();
        ++started;
      } catch (const std::system_error&) {
        break;  // fewer workers: the ones there take the whole queue
      }
    }
    if (started > 0) continue;
    const std::lock_guard lock(state.mutex);
    for (const std::size_t index : work.searches) {
      state.blocks[index].block.runError = "could not start a thread to search";
      ++state.progress.searchesDone;
      state.Complete(index);
    }
    work.searches.clear();
  }
}

SearchRun::~SearchRun() {
  const std::lock_guard lock(state_->mutex);
  state_->stopped = true;
  for (State::SiteWork& work : state_->sites) work.wake.notify_all();
}

std::optional<Block> SearchRun::NextBlock(std::chrono::milliseconds wait) {
  std::unique_lock lock(state_->mutex);
  state_->blockDone.wait_for(lock, wait, [this] {
    return !state_->complete.empty() || state_->handedOut == state_->blocks.size();
  });
  if (state_->complete.empty()) return std::nullopt;
  const std::size_t index = state_->complete.front();
  state_->complete.pop_front();
  ++state_->handedOut;
  return std::move(state_->blocks[index].block);
}

bool SearchRun::Finished() const {
  const std::lock_guard lock(state_->mutex);
  return state_->handedOut == state_->blocks.size();
}

RunProgress SearchRun::Progress() const {
  const std::lock_guard lock(state_->mutex);
  return state_->progress;
}

}  // namespace trawler
