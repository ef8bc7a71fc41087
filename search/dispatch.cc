/*
 * Turns a click on Search or Next page into one worker: the handler first sets or advances the
 * shared page counter, then StartSelectedSite matches the EngineCombo value against the site table
 * and hands that row's routine, bound to the port and the counter, to the starter.
 */
#include "search/dispatch.h"

#include <system_error>
#include <thread>
#include <utility>

namespace trawler {

int SelectedSite(ControlsPort& port) {
  const int index = port.EngineComboCurrentIndex();
  if (index < 0 || index >= port.EngineComboItemCount()) return -1;
  return port.EngineComboItemValue(index);
}

bool StartWorker(std::function<void()> routine) {
  try {
    std::thread(std::move(routine)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

SearchDispatch::SearchDispatch(ControlsPort& port, std::span<const SiteDefinition> sites,
                               SiteRoutines routines, WorkerStarter starter)
    : port_(port), routines_(std::move(routines)), starter_(std::move(starter)), sites_(sites) {}

void SearchDispatch::OnSearchClicked() {
  currentPage_.Store(1);
  StartSelectedSite();
}

void SearchDispatch::OnNextPageClicked() {
  currentPage_.Advance();
  StartSelectedSite();
}

void SearchDispatch::StartSelectedSite() {
  // One test per site, each reading the selection afresh: nothing between them can change
  // it, so at most one worker starts.
  for (std::size_t i = 0; i < sites_.size() && i < routines_.size(); ++i) {
    if (SelectedSite(port_) != sites_[i].siteId) continue;
    const SiteRoutine& routine = routines_[i];
    if (!routine) continue;
    ControlsPort& port = port_;
    const PageCounter& page = currentPage_;
    // The routine is copied into the closure, but the port and the counter are captured by
    // reference, which is why both must outlive the worker.
    starter_([routine, &port, &page] { routine(port, page); });
  }
}

}  // namespace trawler
