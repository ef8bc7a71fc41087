/*
 * Keeps the contents of the window's controls in memory behind one mutex, so routines on worker
 * threads and a reader in a test or the tool see whole operations. A search clears the rows,
 * appends one row per match, fills its cells and then stores its outcome; Rows and LastOutcome
 * read back what it left. The combo's site ids are copied once in the constructor and never
 * change.
 */
#include "search/table_port.h"

namespace trawler {
namespace {

std::vector<int> SiteIdsOf(std::span<const SiteDefinition> sites) {
  std::vector<int> values;
  values.reserve(sites.size());
  for (const SiteDefinition& site : sites) values.push_back(site.siteId);
  return values;
}

// Negative indices are rejected before the unsigned cast, where -1 would become a huge row.
bool IsCell(std::size_t rows, int row, int column) {
  return row >= 0 && static_cast<std::size_t>(row) < rows && column >= 0 && column < kResultColumns;
}

}  // namespace

TableControlsPort::TableControlsPort(std::span<const SiteDefinition> sites)
    : siteIds_(SiteIdsOf(sites)) {}

void TableControlsPort::SelectSiteIndex(int index) {
  const std::lock_guard lock(mutex_);
  siteIndex_ = index;
}

void TableControlsPort::SetKeyword(const Text& keyword) {
  const std::lock_guard lock(mutex_);
  keyword_ = keyword;
}

void TableControlsPort::SelectRow(int row) {
  const std::lock_guard lock(mutex_);
  selectedRow_ = row;
}

std::vector<TableControlsPort::Row> TableControlsPort::Rows() const {
  const std::lock_guard lock(mutex_);
  return rows_;
}

Text TableControlsPort::TitleText() const {
  const std::lock_guard lock(mutex_);
  return title_;
}

Text TableControlsPort::AddressText() const {
  const std::lock_guard lock(mutex_);
  return address_;
}

std::optional<SearchOutcome> TableControlsPort::LastOutcome() const {
  const std::lock_guard lock(mutex_);
  return outcome_;
}

int TableControlsPort::EngineComboCurrentIndex() {
  const std::lock_guard lock(mutex_);
  return siteIndex_;
}

// No lock: siteIds_ is const after construction.
int TableControlsPort::EngineComboItemCount() { return static_cast<int>(siteIds_.size()); }

int TableControlsPort::EngineComboItemValue(int index) {
  // An index outside the combo gives -1 rather than reading past the vector.
  if (index < 0 || index >= EngineComboItemCount()) return -1;
  return siteIds_[static_cast<std::size_t>(index)];
}

Text TableControlsPort::KeywordText() {
  const std::lock_guard lock(mutex_);
  return keyword_;
}

void TableControlsPort::ClearRows() {
  const std::lock_guard lock(mutex_);
  rows_.clear();
  // A list without rows has no selection, and a new search has no outcome yet.
  selectedRow_ = -1;
  outcome_.reset();
}

int TableControlsPort::AppendRow() {
  const std::lock_guard lock(mutex_);
  rows_.emplace_back();
  return static_cast<int>(rows_.size()) - 1;
}

void TableControlsPort::SetCellText(int row, int column, const Text& text) {
  const std::lock_guard lock(mutex_);
  // A cell outside the current rows is ignored rather than growing the table.
  if (!IsCell(rows_.size(), row, column)) return;
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}

Text TableControlsPort::GetCellText(int row, int column) {
  const std::lock_guard lock(mutex_);
  // Such a cell reads as empty text.
  if (!IsCell(rows_.size(), row, column)) return {};
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

int TableControlsPort::FirstSelectedRow() {
  const std::lock_guard lock(mutex_);
  // A selection beyond the rows now present reads as -1. Example: row 3 selected when only two
  // rows remain.
  return selectedRow_ < static_cast<int>(rows_.size()) ? selectedRow_ : -1;
}

void TableControlsPort::SetTitleText(const Text& text) {
  const std::lock_guard lock(mutex_);
  title_ = text;
}

void TableControlsPort::SetAddressText(const Text& text) {
  const std::lock_guard lock(mutex_);
  address_ = text;
}

void TableControlsPort::ShowSearchOutcome(const SearchOutcome& outcome) {
  const std::lock_guard lock(mutex_);
  outcome_ = outcome;
}

}  // namespace trawler
