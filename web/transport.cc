#include "web/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "text/code_page.h"
#include "text/text_ops.h"

namespace trawler {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// A header block longer than this is hostile: it is not kept (the body still is). Far above
// anything a real site sends, and far below what would hurt memory. libcurl itself ends a
// transfer whose header block passes 300 KiB.
constexpr std::size_t kMaxHeaderBlock = std::size_t{256} * 1024;

thread_local std::optional<TransportSettings> threadSettings;
thread_local ScopedExchangeObserver::Observer* threadObserver = nullptr;
thread_local ScopedTransportOverride::Answer* threadOverride = nullptr;

void Publish(const TransportReport& report) {
  if (threadObserver == nullptr || !*threadObserver) return;
  try {
    (*threadObserver)(report);
  } catch (...) {
    // An observer is a bystander: its failure must not change the exchange.
  }
}

// True for a byte that may appear in a host name we connect to: letters, digits and
// "-._~". Everything else (spaces, "@", "?", "%", control and non-ASCII bytes) would make
// libcurl read the URL differently from what the caller meant.
bool IsHostByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Names under "invalid" are guaranteed never to exist; asking a resolver about them can
// only cost time (a DNS round trip, or a time-out when offline). A proxy may still answer
// for them, and then nothing is looked up here.
bool IsReservedInvalidName(std::string_view host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  constexpr std::string_view kInvalid = "invalid";
  if (host == kInvalid) return true;
  return host.size() > kInvalid.size() && host.ends_with(kInvalid) &&
         host[host.size() - kInvalid.size() - 1] == '.';
}

// `osErrno` is the system error libcurl saw last (CURLINFO_OS_ERRNO): it tells a reset from
// other failures to read or write, which share one libcurl code.
TransportOutcome OutcomeOf(CURLcode code, bool bodyLimitHit, long osErrno) {
  if (bodyLimitHit) return TransportOutcome::kBodyLimit;
  switch (code) {
    case CURLE_OK:
      return TransportOutcome::kCompleted;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportOutcome::kCouldNotResolve;
    case CURLE_COULDNT_CONNECT:
      return TransportOutcome::kCouldNotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportOutcome::kTimedOut;
    case CURLE_TOO_MANY_REDIRECTS:
      return TransportOutcome::kTooManyRedirects;
    case CURLE_GOT_NOTHING:
      return TransportOutcome::kNoResponse;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return osErrno == ECONNRESET || osErrno == EPIPE ? TransportOutcome::kConnectionReset
                                                       : TransportOutcome::kFailed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
      return TransportOutcome::kTlsFailed;
    default:
      return TransportOutcome::kFailed;
  }
}

// Whether the environment names a proxy that libcurl may use in kEnvironment mode. Any of
// the variables counts, whatever the scheme and no_proxy say: a wrong "yes" only costs a
// name lookup that fails.
bool EnvironmentNamesAProxy() {
  static constexpr std::array<const char*, 6> kNames = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                        "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
  return std::ranges::any_of(kNames, [](const char* name) {
    // The environment is read as libcurl reads it for the same transfer; nothing in the
    // program writes it while requests run.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    return value != nullptr && *value != '\0';
  });
}

// The lines of a header block: split at every line break (CR LF, CR or LF; a zero byte, which
// would end the line for libcurl, too), so that no line handed to libcurl carries a break into
// the request; empty lines dropped.
std::vector<std::string_view> HeaderLines(std::string_view block) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= block.size(); ++i) {
    if (i == block.size() || block[i] == '\r' || block[i] == '\n' || block[i] == '\0') {
      if (i > start) lines.push_back(block.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// What libcurl takes as blank in a header value: it sends no line for "Name:" followed by
// only these.
bool IsBlank(std::string_view value) {
  return value.find_first_not_of(" \t\v\f") == std::string_view::npos;
}

// Whether a header line's name (the text before its first colon) is `lowerName` in any
// letter case.
bool HasName(std::string_view line, std::string_view lowerName) {
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && ToLowerAscii(line.substr(0, colon)) == lowerName;
}

// The lines of a header block as they go out (see HeaderBlockAsSent).
std::vector<std::string> LinesAsSent(std::string_view block, std::string_view agent) {
  std::vector<std::string> sent;
  for (const std::string_view line : HeaderLines(block)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;  // not a header line
    const std::string_view name = line.substr(0, colon);
    if (!IsBlank(line.substr(colon + 1))) {
      sent.emplace_back(line);
    } else if (HasName(line, "user-agent") && !agent.empty()) {
      sent.push_back(std::string(name) + ": " + std::string(agent));
    } else {
      sent.push_back(std::string(name) + ":");
    }
  }
  return sent;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string block;
  for (const std::string& line : lines) {
    if (!block.empty()) block += "\r\n";
    block += line;
  }
  return block;
}

// A line of LinesAsSent in the form libcurl sends as it stands: "Name:" alone would tell
// libcurl to send no such header at all, "Name;" sends "Name:" with an empty value.
std::string LibcurlHeaderLine(std::string_view line) {
  return line.back() == ':' && line.find(':') == line.size() - 1
             ? std::string(line.substr(0, line.size() - 1)) + ";"
             : std::string(line);
}

// The request target as it goes out: a space or tab percent-encoded wherever it stands, and a
// byte 0x80-0xFF before the query as upper-case %XX. libcurl escapes those bytes itself in a
// direct request (in lower case) and leaves them raw for a proxy; escaping them here makes
// both the same. Query bytes go out raw in both.
std::string RequestTarget(std::string_view path) {
  std::string target;
  bool inQuery = false;
  for (const char ch : path) {
    const auto byte = static_cast<unsigned char>(ch);
    inQuery = inQuery || ch == '?' || ch == '#';
    if (ch == ' ' || ch == '\t' || (byte >= 0x80 && !inQuery)) {
      target += UrlEncode(std::string_view(&ch, 1));
    } else {
      target += ch;
    }
  }
  return target;
}

bool Append(HeaderList& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) return false;  // the old list is intact and still owned
  (void)list.release();
  list.reset(grown);
  return true;
}

}  // namespace

std::string HeaderBlockAsSent(std::string_view block, std::string_view agent) {
  return JoinLines(LinesAsSent(block, agent));
}

// The CA file TRAWLER_CA_FILE named at initialisation; empty: the system's store. Written
// once inside InitTransport's call_once, read only after it (every Transfer::Open calls it).
std::string& ProcessCaFile() {
  static std::string file;
  return file;
}

bool InitTransport() {
  static std::once_flag once;
  static bool initialised = false;
  std::call_once(once, [] {
    // Read before any transfer exists, on whichever thread gets here first.
    const char* caFile = std::getenv("TRAWLER_CA_FILE");  // NOLINT(concurrency-mt-unsafe)
    if (caFile != nullptr) ProcessCaFile() = caFile;
    // Writing to a connection the peer has closed raises SIGPIPE, which would end the
    // program; libcurl leaves that to us once CURLOPT_NOSIGNAL is set. A handler the
    // program installed itself is left alone.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      (void)std::signal(SIGPIPE, SIG_IGN);
    }
    initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return initialised;
}

TransportSettings CurrentTransportSettings() {
  return threadSettings.value_or(TransportSettings{});
}

ScopedTransportSettings::ScopedTransportSettings(const TransportSettings& settings)
    : previous_(threadSettings) {
  threadSettings = settings;
}

ScopedTransportSettings::~ScopedTransportSettings() { threadSettings = previous_; }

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
      break;
    case TransportOutcome::kNoHandle:
    case TransportOutcome::kBadHost:
    case TransportOutcome::kBadRequest:
      return false;  // nothing was asked of the host
  }
  // A gateway or an overloaded server answering for a host that is not there.
  return report.httpStatus == 502 || report.httpStatus == 503 || report.httpStatus == 504;
}

// One per request: its fields are grouped by meaning, not packed by size.
struct Transfer::State {  // NOLINT(clang-analyzer-optin.performance.Padding)
  EasyHandle handle;
  std::string agent;
  ProxyMode proxyMode = ProxyMode::kDirect;
  std::string proxy;
  std::string host;
  int port = -1;
  std::string url;
  std::string verb;
  RequestOptions options;
  bool requestOpen = false;
  bool sent = false;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};

  // What the callbacks collect.
  std::size_t bodyLimit = 0;
  bool bodyLimitHit = false;
  Bytes body;
  std::string headerBlock;
  bool headerComplete = false;
  bool headerTooLong = false;  // the block passed kMaxHeaderBlock and is not kept

  // The idle rule: once a connection is ready, the time of the last byte that arrived (or
  // went out); the transfer ends when that lies `idleLimit` in the past.
  std::chrono::steady_clock::duration idleLimit{};
  std::chrono::steady_clock::time_point lastByte;
  bool connected = false;
  curl_off_t uploaded = 0;
  bool idleTimedOut = false;

  void Touch() { lastByte = std::chrono::steady_clock::now(); }

  void Report(TransportOutcome outcome, std::string errorText, int curlCode = 0) const {
    TransportReport report;
    report.url = url;
    report.outcome = outcome;
    report.curlCode = curlCode;
    report.errorText = std::move(errorText);
    Publish(report);
  }

  // Send without the network: the thread's override answers (tests and fuzzing only).
  [[nodiscard]] TransportResponse SendToOverride(
      std::string_view sentHeaders, std::optional<std::string_view> requestBody) const {
    TransportRequest request;
    request.url = url;
    request.verb = verb;
    request.headerBlock = sentHeaders;
    if (requestBody) request.body = std::string(*requestBody);
    TransportReport report;
    report.url = url;
    report.outcome = TransportOutcome::kCompleted;
    TransportResponse response;
    try {
      response = (*threadOverride)(request);
    } catch (...) {
      // A stand-in that throws is a failed exchange, as a broken connection would be.
      Report(TransportOutcome::kFailed, "the transport override failed");
      return {};
    }
    const std::size_t cap = CurrentTransportSettings().bodyLimit;
    if (response.body.size() > cap) {
      response.body.resize(cap);
      report.outcome = TransportOutcome::kBodyLimit;
    }
    report.bytesRead = response.body.size();
    Publish(report);
    return response;
  }

  static size_t WriteBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto* self = static_cast<State*>(user);
    const std::size_t length = size * count;
    self->Touch();
    try {
      const std::size_t room = self->bodyLimit - self->body.size();
      if (length > room) {
        // Keep what fits and stop: returning less than was offered ends the transfer.
        self->body.append(data, room);
        self->bodyLimitHit = true;
        return room;
      }
      self->body.append(data, length);
      return length;
    } catch (...) {
      return 0;  // out of memory: end the transfer, keep what was read
    }
  }

  static size_t WriteHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto* self = static_cast<State*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    self->Touch();
    try {
      // Every response (redirects, 100 Continue) begins with its status line; only the
      // last block is kept. Chunked trailers, which follow a complete block, are not
      // response headers and are left out.
      if (line.starts_with("HTTP/")) {
        self->headerBlock.clear();
        self->headerComplete = false;
        self->headerTooLong = false;
      } else if (self->headerComplete) {
        return length;
      }
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
      }
      if (!self->headerTooLong && self->headerBlock.size() + line.size() + 2 > kMaxHeaderBlock) {
        // Too long to keep, but the body behind it is still read.
        self->headerTooLong = true;
        std::string().swap(self->headerBlock);
      }
      if (line.empty()) {
        self->headerComplete = self->headerTooLong || !self->headerBlock.empty();
      }
      if (!self->headerTooLong) {
        self->headerBlock.append(line);
        self->headerBlock.append("\r\n");
      }
      return length;
    } catch (...) {
      return 0;
    }
  }

  // Called when a connection is ready and a request is about to go out (again after each
  // redirect): the idle time counts from here, not during connecting.
  static int OnRequestReady(void* user, char* /*primaryIp*/, char* /*localIp*/, int /*primaryPort*/,
                            int /*localPort*/) noexcept {
    auto* self = static_cast<State*>(user);
    self->connected = true;
    self->Touch();
    return CURL_PREREQFUNC_OK;
  }

  // Called at least once a second while a transfer runs: ends it (non-zero) when nothing
  // has arrived or gone out for the idle time. Header and body bytes count where the write
  // callbacks see them; a header line counts once it is complete.
  static int OnProgress(void* user, curl_off_t /*downloadTotal*/, curl_off_t /*downloaded*/,
                        curl_off_t /*uploadTotal*/, curl_off_t uploaded) noexcept {
    auto* self = static_cast<State*>(user);
    if (uploaded != self->uploaded) {
      self->uploaded = uploaded;
      self->Touch();
    }
    if (!self->connected || std::chrono::steady_clock::now() - self->lastByte < self->idleLimit) {
      return 0;
    }
    self->idleTimedOut = true;
    return 1;
  }
};

Transfer::Transfer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Transfer::~Transfer() = default;

std::unique_ptr<Transfer> Transfer::Open(std::string_view agent, ProxyMode proxyMode,
                                         std::string_view proxy) {
  auto fail = [](const char* why) {
    TransportReport report;
    report.outcome = TransportOutcome::kNoHandle;
    report.errorText = why;
    Publish(report);
    return nullptr;
  };
  if (!InitTransport()) return fail("libcurl could not be initialised");
  try {
    auto state = std::make_unique<State>();
    state->handle.reset(curl_easy_init());
    if (!state->handle) return fail("libcurl could not make a transfer handle");
    state->agent = agent;
    state->proxyMode = proxyMode;
    state->proxy = proxy;
    return std::unique_ptr<Transfer>(new Transfer(std::move(state)));
  } catch (...) {
    return fail("out of memory");
  }
}

bool Transfer::Connect(std::string_view host, int port) {
  State& s = *state_;
  bool good = !host.empty() && host.size() <= 253 && port >= 0 && port <= 65535;
  for (unsigned char c : host) good = good && IsHostByte(c);
  if (!good) {
    s.Report(TransportOutcome::kBadHost,
             "cannot connect to host \"" + std::string(host) + "\" port " + std::to_string(port));
    return false;
  }
  s.host = host;
  s.port = port;
  return true;
}

bool Transfer::OpenRequest(std::string_view verb, std::string_view path,
                           const RequestOptions& options) {
  State& s = *state_;
  if (s.port < 0) {
    s.Report(TransportOutcome::kBadRequest, "no host to send the request to");
    return false;
  }
  const int defaultPort = options.secure ? 443 : 80;
  s.url = options.secure ? "https://" : "http://";
  s.url += s.host;
  s.url += ':';
  s.url += std::to_string(s.port == 0 ? defaultPort : s.port);
  if (!path.starts_with('/')) s.url += '/';
  s.url += RequestTarget(path);

  // libcurl's own parser decides whether the URL can be requested, so a URL it would
  // refuse later fails here, before anything is composed or sent.
  UrlHandle parsed(curl_url());
  const bool verbGood = !verb.empty() && verb.find_first_of(" \r\n\t") == std::string_view::npos;
  if (!parsed || !verbGood ||
      curl_url_set(parsed.get(), CURLUPART_URL, s.url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    s.Report(TransportOutcome::kBadRequest, "the request could not be made for this URL");
    return false;
  }
  s.verb = verb;
  s.options = options;
  s.requestOpen = true;
  return true;
}

// Every libcurl option of one request, set in one place.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TransportResponse Transfer::Send(std::string_view headerBlock,
                                 std::optional<std::string_view> body) {
  State& s = *state_;
  TransportResponse response;
  if (!s.requestOpen || s.sent) {
    s.Report(TransportOutcome::kBadRequest, "no request open to send");
    return response;
  }
  s.sent = true;
  const std::vector<std::string> lines = LinesAsSent(headerBlock, s.agent);
  if (threadOverride != nullptr && *threadOverride) {
    return s.SendToOverride(JoinLines(lines), body);
  }
  const bool viaProxy = s.proxyMode == ProxyMode::kExplicit
                            ? !s.options.secure && !s.proxy.empty()
                            : s.proxyMode == ProxyMode::kEnvironment && EnvironmentNamesAProxy();
  if (!viaProxy && IsReservedInvalidName(s.host)) {
    s.Report(TransportOutcome::kCouldNotResolve,
             "Could not resolve host: " + s.host + " (reserved name)", CURLE_COULDNT_RESOLVE_HOST);
    return response;
  }

  const TransportSettings settings = CurrentTransportSettings();
  s.bodyLimit = settings.bodyLimit;
  s.idleLimit = std::chrono::seconds(settings.idleTimeSeconds);
  CURL* h = s.handle.get();

  HeaderList headers;
  HeaderList proxyHeaders;
  bool good = true;
  try {
    // libcurl writes a Host line the caller gives in its own spelling, first; an empty
    // "Host:" ahead of it makes libcurl leave the line where it stands. (On a redirect to
    // another host libcurl sends its own Host line and drops the caller's.)
    if (std::any_of(lines.begin(), lines.end(),
                    [](const std::string& line) { return HasName(line, "host"); })) {
      good = Append(headers, "Host:");
    }
    for (const std::string& line : lines) {
      good = good && Append(headers, LibcurlHeaderLine(line).c_str());
    }
  } catch (...) {
    good = false;
  }
  // Empty "Name:" entries stop libcurl from adding headers of its own; a line the caller
  // gave with that name comes first in the list and wins.
  for (const char* removal : {"Accept:", "Content-Type:", "Expect:"}) {
    good = good && Append(headers, removal);
  }
  good = good && Append(proxyHeaders, "Proxy-Connection:");

  auto set = [&](CURLoption option, auto value) {
    good = good && curl_easy_setopt(h, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, s.url.c_str());
  set(CURLOPT_ERRORBUFFER, s.errorBuffer.data());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, s.options.secure ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, s.options.followRedirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, settings.maxRedirects);
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_HTTP09_ALLOWED, 1L);
  set(CURLOPT_USERAGENT, s.agent.c_str());
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  set(CURLOPT_PROXYHEADER, proxyHeaders.get());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  switch (s.proxyMode) {
    case ProxyMode::kDirect:
      set(CURLOPT_PROXY, "");
      break;
    case ProxyMode::kEnvironment:
      break;  // libcurl reads http_proxy, https_proxy and no_proxy itself
    case ProxyMode::kExplicit:
      set(CURLOPT_PROXY, s.options.secure ? "" : s.proxy.c_str());
      set(CURLOPT_NOPROXY, "");  // the proxy named is the proxy, whatever no_proxy says
      break;
  }
  // One source of trust: naming a CA file also drops the system's certificate directory,
  // which libcurl would otherwise consult as well.
  const std::string& caFile = settings.caFile.empty() ? ProcessCaFile() : settings.caFile;
  if (!caFile.empty()) {
    set(CURLOPT_CAINFO, caFile.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
  set(CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
  if (settings.idleTimeSeconds > 0) {
    set(CURLOPT_PREREQFUNCTION, &State::OnRequestReady);
    set(CURLOPT_PREREQDATA, static_cast<void*>(&s));
    set(CURLOPT_XFERINFOFUNCTION, &State::OnProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&s));
    set(CURLOPT_NOPROGRESS, 0L);
  }
  set(CURLOPT_WRITEFUNCTION, &State::WriteBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&s));
  set(CURLOPT_HEADERFUNCTION, &State::WriteHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&s));
  if (body) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    set(CURLOPT_POSTFIELDS, body->data());
    if (s.verb != "POST") set(CURLOPT_CUSTOMREQUEST, s.verb.c_str());
  } else if (s.verb == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    set(CURLOPT_CUSTOMREQUEST, s.verb.c_str());
  }
  if (!good) {
    s.Report(TransportOutcome::kFailed, "the request could not be set up");
    return response;
  }

  const CURLcode code = curl_easy_perform(h);

  TransportReport report;
  report.url = s.url;
  report.curlCode = static_cast<int>(code);
  long osErrno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
  report.outcome = OutcomeOf(code, s.bodyLimitHit, osErrno);
  if (s.idleTimedOut) {
    report.outcome = TransportOutcome::kTimedOut;
    report.errorText =
        "nothing received for " + std::to_string(settings.idleTimeSeconds) + " seconds";
  } else if (report.outcome != TransportOutcome::kCompleted) {
    report.errorText = s.errorBuffer[0] != '\0' ? s.errorBuffer.data() : curl_easy_strerror(code);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &report.httpStatus);
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &report.redirects);
  // The URL asked for is always http or https: an unsupported scheme can only be a
  // redirect's, refused (file:, or http after https). libcurl's words alone would suggest
  // the program cannot speak http.
  if (code == CURLE_UNSUPPORTED_PROTOCOL && report.redirects > 0) {
    report.errorText = "redirect refused: only " +
                       std::string(s.options.secure ? "https" : "http and https") +
                       " may follow (" + report.errorText + ")";
  }
  report.bytesRead = s.body.size();

  response.body = std::move(s.body);
  if (s.headerComplete && !s.headerTooLong) response.headerBlock = std::move(s.headerBlock);
  Publish(report);
  return response;
}

}  // namespace trawler
