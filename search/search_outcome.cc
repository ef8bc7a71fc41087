/*
 * Turns what one search's requests reported into a SearchOutcome, and that outcome into the GBK
 * line the window paints in an empty list. A SearchOutcomeRecorder installs an exchange observer
 * when it is built. Each report goes through Record, which keeps only the first request that got
 * no complete answer or got a status of 400 or more, and is then passed on to the earlier
 * observer. At the search's end, Outcome takes the row count and the result page and picks, in
 * this order: rows, that first failure, a missing key, the no-hits marker, or kNoRows.
 */
#include "search/search_outcome.h"

#include "text/code_page.h"
#include "text/text_ops.h"
#include "web/url_parts.h"

namespace trawler {
namespace {

// Why a request got no complete answer, as the window says it (UTF-8).
std::string NoAnswerReason(const SearchOutcome& outcome) {
  // Each outcome listed here has a fixed reason; any other outcome falls to the default, which
  // adds the transport's own message when there is one.
  switch (outcome.transport) {
    case TransportOutcome::kCouldNotResolve:
      return "找不到主机";
    case TransportOutcome::kCouldNotConnect:
      return "连接被拒绝";
    case TransportOutcome::kTimedOut:
      return "请求超时";
    case TransportOutcome::kTlsFailed:
      return "安全连接失败";
    case TransportOutcome::kConnectionReset:
      return "连接被重置";
    case TransportOutcome::kNoResponse:
      return "没有回答";
    case TransportOutcome::kTooManyRedirects:
      return "重定向次数过多";
    case TransportOutcome::kBadHost:
      return "主机名无效";
    case TransportOutcome::kBadRequest:
      return "请求地址无效";
    case TransportOutcome::kNoHandle:
      return "无法发出请求";
    default:
      // Broken chunking, a refused redirect, a bad header: the transport's own words say
      // which.
      return outcome.errorText.empty() ? std::string("传输失败")
                                       : "传输失败（" + outcome.errorText + "）";
  }
}

// A response arrived (in full, or up to the body cap).
bool Answered(const TransportReport& report) {
  // kBodyLimit counts as answered, so a page cut at the cap is judged by its HTTP status and not
  // as a transport failure.
  return report.outcome == TransportOutcome::kCompleted ||
         report.outcome == TransportOutcome::kBodyLimit;
}

// The host of a request as people name it: with its port only when that is not the
// scheme's own (the transport reports URLs with the port written out).
std::string ShownHostOf(std::string_view url) {
  // With no URL the host stays empty, and OutcomeLine then words the line without a host.
  if (url.empty()) return {};
  std::string host = UrlHost(url);
  // Only the first eight characters are compared, ignoring case. Any scheme other than https takes
  // 80 as its own port. Example: an https URL on port 443 gives "a.example", and an http URL on
  // port 8080 gives "a.example:8080".
  const bool https = ToLowerAscii(url.substr(0, 8)) == "https://";
  const int port = UrlPort(url);
  if (port != (https ? 443 : 80)) host += ":" + std::to_string(port);
  return host;
}

}  // namespace

Text OutcomeLine(const SearchOutcome& outcome) {
  std::string line;
  // kRows returns before any text is built, so the window paints nothing for a search that wrote
  // rows.
  switch (outcome.kind) {
    case SearchOutcome::Kind::kRows:
      return {};
    case SearchOutcome::Kind::kNoHits:
      line = "没有结果";
      break;
    case SearchOutcome::Kind::kNoAnswer:
      line = (outcome.host.empty() ? std::string("无法连接") : "无法连接 " + outcome.host) + "：" +
             NoAnswerReason(outcome);
      break;
    case SearchOutcome::Kind::kHttpError:
      line = (outcome.host.empty() ? std::string("站点") : outcome.host) + " 回答错误：HTTP " +
             std::to_string(outcome.httpStatus);
      break;
    case SearchOutcome::Kind::kNoKey:
      line = "页面格式已变：没有找到搜索键";
      break;
    case SearchOutcome::Kind::kNoRows:
      line = "页面格式已变：没有找到结果行";
      break;
  }
  // Every branch builds its line in UTF-8, and the line is converted to GBK once, here.
  return Utf8ToGbk(line);
}

SearchOutcomeRecorder::SearchOutcomeRecorder()
    : observer_([this](const TransportReport& report) {
        Record(report);
        observer_.PassOn(report);
      }) {}

void SearchOutcomeRecorder::Record(const TransportReport& report) {
  const bool answered = Answered(report);
  // The first failure wins: once one is kept, later reports change nothing. An answered request
  // with a status below 400 is never kept.
  if (firstFailure_ || (answered && report.httpStatus < 400)) return;
  SearchOutcome failure;
  failure.kind = answered ? SearchOutcome::Kind::kHttpError : SearchOutcome::Kind::kNoAnswer;
  failure.host = ShownHostOf(report.url);
  failure.transport = report.outcome;
  failure.httpStatus = report.httpStatus;
  failure.errorText = report.errorText;
  firstFailure_ = std::move(failure);
}

SearchOutcome SearchOutcomeRecorder::Outcome(int rows, std::string_view page,
                                             const SiteDefinition& site) const {
  SearchOutcome outcome;
  outcome.rows = rows;
  // Any row makes the outcome kRows, even when a request failed on the way.
  if (rows > 0) return outcome;
  if (firstFailure_) {
    outcome = *firstFailure_;
  } else if (keyMissing_) {
    outcome.kind = SearchOutcome::Kind::kNoKey;
  } else if (site.noHitsMarker.empty() || FindText(page, site.noHitsMarker) > 0) {
    outcome.kind = SearchOutcome::Kind::kNoHits;
  } else {
    outcome.kind = SearchOutcome::Kind::kNoRows;
  }
  return outcome;
}

}  // namespace trawler
