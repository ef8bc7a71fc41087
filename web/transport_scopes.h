// Inside web/ only: what the transfer (web/transfer.cc) needs of the thread's transport
// scopes declared in web/transport.h (settings, observer, stand-in for the network). Each
// call sees only the calling thread's scopes.
#ifndef TRAWLER_WEB_TRANSPORT_SCOPES_H_
#define TRAWLER_WEB_TRANSPORT_SCOPES_H_

#include "web/transport.h"

namespace trawler {

// Hands `report` to this thread's innermost ScopedExchangeObserver, if any. An exception
// the observer throws is swallowed: the observer is a bystander.
void PublishReport(const TransportReport& report);

// This thread's innermost ScopedTransportOverride answer; nullptr when none is installed (or
// it holds no function), i.e. the request goes to the network.
[[nodiscard]] const ScopedTransportOverride::Answer* CurrentTransportOverride();

}  // namespace trawler

#endif  // TRAWLER_WEB_TRANSPORT_SCOPES_H_
