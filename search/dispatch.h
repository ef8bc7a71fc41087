// Search dispatch and paging: what a click on Search or Next page starts.
//
// SearchDispatch owns the page counter of the window's searches (`CurrentPage`): 0 at
// start, set to 1 by Search, raised by 1 by Next page, read once by each site routine when
// it builds its URL. Each click starts exactly one detached worker thread for the site
// chosen in EngineCombo and returns at once; workers are never joined, counted or
// cancelled. Which sites exist, and in which order they are tested, comes from a site table
// (search/site_table.h).
//
// Thread-safety: the click handlers run on the GUI thread (or, in tests, on one thread at a
// time); the counter is atomic and may be read from any thread.
#ifndef TRAWLER_SEARCH_DISPATCH_H_
#define TRAWLER_SEARCH_DISPATCH_H_

#include <functional>
#include <span>
#include <vector>

#include "search/controls_port.h"
#include "search/page_counter.h"
#include "search/site_table.h"

namespace trawler {

// The value of the EngineCombo item currently selected, or -1 when the index of the
// selection is below 0 or not below the number of items.
[[nodiscard]] int SelectedSite(ControlsPort& port);

// Runs `routine` on a new detached thread. Returns false when the thread could not be
// created (nothing runs then), true otherwise.
bool StartWorker(std::function<void()> routine);

// A site routine: runs one search from start to end against the controls, reading the page
// number from the counter when it builds its URL.
using SiteRoutine = std::function<void(ControlsPort&, const PageCounter&)>;
// The routines of a table's sites, in the table's order (one per row).
using SiteRoutines = std::vector<SiteRoutine>;
// How a click starts its worker: StartWorker, or a stand-in in tests.
using WorkerStarter = std::function<bool(std::function<void()>)>;

// The click handlers of Search and Next page, bound to one set of controls. The port and the
// dispatch itself (its counter) must outlive every worker started here: the program keeps
// both until the process ends.
class SearchDispatch {
 public:
  // `routines[i]` searches `sites[i]`; a row without a routine (or beyond the routines) is
  // never started.
  SearchDispatch(ControlsPort& port, std::span<const SiteDefinition> sites, SiteRoutines routines,
                 WorkerStarter starter = StartWorker);
  SearchDispatch(const SearchDispatch&) = delete;
  SearchDispatch& operator=(const SearchDispatch&) = delete;
  ~SearchDispatch() = default;

  // Sets the counter to 1, then starts the routine of the selected site, if any.
  void OnSearchClicked();
  // Adds 1 to the counter, then starts the routine of the selected site, if any.
  void OnNextPageClicked();

  // The page counter handed to every routine started here.
  [[nodiscard]] PageCounter& CurrentPage() { return currentPage_; }

 private:
  void StartSelectedSite();

  ControlsPort& port_;
  SiteRoutines routines_;
  WorkerStarter starter_;
  std::span<const SiteDefinition> sites_;
  PageCounter currentPage_;
};

}  // namespace trawler

#endif  // TRAWLER_SEARCH_DISPATCH_H_
