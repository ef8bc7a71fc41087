// The thread's transport scopes (settings, observer, stand-in for the network) and the words
// of a report.
#include "web/transport_scopes.h"

#include <utility>

namespace trawler {
namespace {

// Empty means no ScopedTransportSettings is live, so CurrentTransportSettings falls back to the
// defaults. Each scope saves the value it replaces, so nested scopes behave as a stack.
thread_local std::optional<TransportSettings> threadSettings;
// Points at the innermost live scope's observer_ member, so the pointer stays valid only while
// that scope lives. Hence scopes must end in reverse order of creation.
thread_local ScopedExchangeObserver::Observer* threadObserver = nullptr;
thread_local ScopedTransportOverride::Answer* threadOverride = nullptr;

}  // namespace

// A null pointer and an installed but empty function both skip the call. Otherwise the observer
// runs synchronously on the calling thread.
void PublishReport(const TransportReport& report) {
  if (threadObserver == nullptr || !*threadObserver) return;
  try {
    (*threadObserver)(report);
  } catch (...) {
    // An observer is a bystander: its failure must not change the exchange.
  }
}

// An innermost scope holding an empty function counts as none, so Send goes to the network. It
// does not look further out to an enclosing scope.
const ScopedTransportOverride::Answer* CurrentTransportOverride() {
  return threadOverride != nullptr && *threadOverride ? threadOverride : nullptr;
}

TransportSettings CurrentTransportSettings() {
  return threadSettings.value_or(TransportSettings{});
}

// previous_ may be nullopt, so destruction restores "no scope" exactly rather than writing the
// defaults in.
ScopedTransportSettings::ScopedTransportSettings(const TransportSettings& settings)
    : previous_(threadSettings) {
  threadSettings = settings;
}

ScopedTransportSettings::~ScopedTransportSettings() { threadSettings = previous_; }

// The member initialisers run before the body, so the outer observer is saved before
// threadObserver is pointed at this one.
ScopedExchangeObserver::ScopedExchangeObserver(Observer observer)
    : observer_(std::move(observer)), previous_(threadObserver) {
  threadObserver = &observer_;
}

ScopedExchangeObserver::~ScopedExchangeObserver() { threadObserver = previous_; }

ScopedTransportOverride::ScopedTransportOverride(Answer answer)
    : answer_(std::move(answer)), previous_(threadOverride) {
  threadOverride = &answer_;
}

ScopedTransportOverride::~ScopedTransportOverride() { threadOverride = previous_; }

// Every enumerator has a case. The return after the switch only catches a value cast from outside
// the enum.
std::string_view OutcomeName(TransportOutcome outcome) {
  switch (outcome) {
    case TransportOutcome::kCompleted:
      return "completed";
    case TransportOutcome::kNoHandle:
      return "no transfer handle";
    case TransportOutcome::kBadHost:
      return "not a host name";
    case TransportOutcome::kBadRequest:
      return "request rejected";
    case TransportOutcome::kCouldNotResolve:
      return "could not resolve";
    case TransportOutcome::kCouldNotConnect:
      return "could not connect";
    case TransportOutcome::kTimedOut:
      return "timed out";
    case TransportOutcome::kTlsFailed:
      return "TLS failure";
    case TransportOutcome::kConnectionReset:
      return "connection reset";
    case TransportOutcome::kNoResponse:
      return "no response";
    case TransportOutcome::kBodyLimit:
      return "body cut at the size limit";
    case TransportOutcome::kTooManyRedirects:
      return "too many redirects";
    case TransportOutcome::kFailed:
      return "failed";
  }
  return "failed";
}

// Example: {kCompleted, 503} takes the break and ends true; {kFailed, httpStatus 0} ends false.
bool GaveNoHttpAnswer(const TransportReport& report) {
  switch (report.outcome) {
    case TransportOutcome::kCouldNotResolve:
    case TransportOutcome::kCouldNotConnect:
    case TransportOutcome::kTimedOut:
    case TransportOutcome::kTlsFailed:
    case TransportOutcome::kConnectionReset:
    case TransportOutcome::kNoResponse:
      return true;
    case TransportOutcome::kCompleted:
    case TransportOutcome::kBodyLimit:
    case TransportOutcome::kTooManyRedirects:
    case TransportOutcome::kFailed:
      // These outcomes fall through to the status check below.
      break;
    case TransportOutcome::kNoHandle:
    case TransportOutcome::kBadHost:
    case TransportOutcome::kBadRequest:
      return false;  // nothing was asked of the host
  }
  // A gateway or an overloaded server answering for a host that is not there.
  return report.httpStatus == 502 || report.httpStatus == 503 || report.httpStatus == 504;
}

}  // namespace trawler
