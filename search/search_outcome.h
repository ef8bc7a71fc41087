// What a search came to, for the window to say when its list stays empty: rows, a site that
// says it found nothing, a site that could not be reached or answered an error, or a page of
// another shape. The site routines work it out (SearchOutcomeRecorder) and hand it to the
// controls port (ControlsPort::ShowSearchOutcome) once, at their end.
//
// How a search without rows is judged, in this order:
//   1. a request of the search got no complete answer (not resolved, refused, timed out,
//      reset, too many redirects, ...; transport outcomes other than "completed" and "body
//      limit") or was answered with an HTTP status of 400 or more: the first such request
//      decides (kNoAnswer, kHttpError). A page cut at the body cap still counts as answered.
//   2. the key page of a key-then-results site held no search key: kNoKey.
//   3. the result page holds the site's no-hits marker (SiteDefinition::noHitsMarker, searched
//      GBK-aware): kNoHits, a real zero. A site without a marker cannot tell: every answered
//      page without rows counts as kNoHits, as it always did.
//   4. otherwise the site answered a page in which not one row of the expected shape was
//      found, its "nothing found" shape included: kNoRows (its layout changed).
// A search that wrote a row is kRows, whatever else happened (a page cut short keeps its
// rows).
//
// Thread-safety: SearchOutcome is a plain value. A SearchOutcomeRecorder belongs to the
// thread that made it (it watches that thread's requests).
#ifndef TRAWLER_SEARCH_SEARCH_OUTCOME_H_
#define TRAWLER_SEARCH_SEARCH_OUTCOME_H_

#include <optional>
#include <string>
#include <string_view>

#include "search/site_table.h"
#include "text/text.h"
#include "web/transport.h"

namespace trawler {

struct SearchOutcome {
  enum class Kind {
    kRows,       // the search wrote at least one row
    kNoHits,     // the site's page says it found nothing
    kNoAnswer,   // a request got no complete answer
    kHttpError,  // a request was answered with HTTP status 400 or more
    kNoKey,      // the key page held no search key
    kNoRows,     // an answered page without a single row of the expected shape
  };
  Kind kind = Kind::kRows;
  int rows = 0;  // rows written
  // kNoAnswer and kHttpError: the failed request's host (with its port when that is not the
  // scheme's own; empty when the URL had no usable host), and what happened.
  std::string host;
  TransportOutcome transport = TransportOutcome::kCompleted;
  long httpStatus = 0;
  std::string errorText;  // the transport's message (kNoAnswer)

  friend bool operator==(const SearchOutcome&, const SearchOutcome&) = default;
};

// The line the window paints in its empty list for `outcome` (GBK); empty for kRows.
// Example: {kNoAnswer, host "engine1.example", kCouldNotConnect} gives "无法连接
// engine1.example：连接被拒绝"; kNoHits gives "没有结果"; kNoRows gives
// "页面格式已变：没有找到结果行"; {kHttpError, "engine2.example", 404} gives
// "engine2.example 回答错误：HTTP 404".
[[nodiscard]] Text OutcomeLine(const SearchOutcome& outcome);

// Watches the requests made on this thread while it lives (every report is passed on to the
// observer installed before it, so callers that watch too still see them all) and judges the
// search at its end, as the file comment says.
class SearchOutcomeRecorder {
 public:
  SearchOutcomeRecorder();
  SearchOutcomeRecorder(const SearchOutcomeRecorder&) = delete;
  SearchOutcomeRecorder& operator=(const SearchOutcomeRecorder&) = delete;
  ~SearchOutcomeRecorder() = default;

  // The key page held no search key.
  void NoteKeyMissing() { keyMissing_ = true; }

  // The outcome of a search of `site` that wrote `rows` rows from the result page `page`.
  [[nodiscard]] SearchOutcome Outcome(int rows, std::string_view page,
                                      const SiteDefinition& site) const;

 private:
  void Record(const TransportReport& report);

  std::optional<SearchOutcome> firstFailure_;
  bool keyMissing_ = false;
  // Last: made once the fields it writes exist, gone before them.
  ScopedExchangeObserver observer_;
};

}  // namespace trawler

#endif  // TRAWLER_SEARCH_SEARCH_OUTCOME_H_
