// TableControlsPort: the controls port over an in-memory table, the core's own stand-in for
// the window: trawler-cli's table, and the one tests and fuzz targets of the search routines
// use. It holds what the window would show: EngineCombo's items (one per row of a site
// table), the keyword, the rows of ResultList, the selected row, the two detail boxes and
// the outcome of the last search.
//
// Thread-safety: every member may be called from any thread; one mutex serialises them,
// so the calls of one thread keep their order and those of two threads interleave, as
// they do on the window.
#ifndef TRAWLER_SEARCH_TABLE_PORT_H_
#define TRAWLER_SEARCH_TABLE_PORT_H_

#include <array>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "search/controls_port.h"
#include "search/site_table.h"

namespace trawler {

class TableControlsPort : public ControlsPort {
 public:
  using Row = std::array<Text, kResultColumns>;

  // The combo holds one item per row of `sites`, valued with its site id; item 0 is
  // selected. The rows are copied.
  explicit TableControlsPort(std::span<const SiteDefinition> sites);

  // Set-up and inspection, for the tool and for tests.
  void SelectSiteIndex(int index);  // any value; out-of-range ones mean "no valid site"
  void SetKeyword(const Text& keyword);
  void SelectRow(int row);  // -1: no row selected
  [[nodiscard]] std::vector<Row> Rows() const;
  [[nodiscard]] Text TitleText() const;
  [[nodiscard]] Text AddressText() const;
  // The outcome the last search told (ShowSearchOutcome); nullopt before any, and after
  // ClearRows until the next search tells its own.
  [[nodiscard]] std::optional<SearchOutcome> LastOutcome() const;

  // ControlsPort.
  int EngineComboCurrentIndex() override;
  int EngineComboItemCount() override;
  int EngineComboItemValue(int index) override;
  Text KeywordText() override;
  void ClearRows() override;
  int AppendRow() override;
  void SetCellText(int row, int column, const Text& text) override;
  Text GetCellText(int row, int column) override;
  int FirstSelectedRow() override;
  void SetTitleText(const Text& text) override;
  void SetAddressText(const Text& text) override;
  void ShowSearchOutcome(const SearchOutcome& outcome) override;

 private:
  const std::vector<int> siteIds_;
  mutable std::mutex mutex_;
  int siteIndex_ = 0;
  Text keyword_;
  std::vector<Row> rows_;
  int selectedRow_ = -1;
  Text title_;
  Text address_;
  std::optional<SearchOutcome> outcome_;
};

}  // namespace trawler

#endif  // TRAWLER_SEARCH_TABLE_PORT_H_
