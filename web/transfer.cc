// The libcurl transfer: one easy handle per request, the three set-up stages and the send
// (web/transport.h). The only file of the program that uses libcurl.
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

#include "web/transport.h"
#include "web/transport_scopes.h"
#include "web/url_parts.h"
#include "web/wire_headers.h"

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

// The longest host name DNS can carry.
constexpr std::size_t kMaxHostLength = 253;

// The CA file TRAWLER_CA_FILE named at initialisation; empty: the system's store. Written
// once inside InitTransport's call_once, read only after it (every Transfer::Open calls it).
std::string& ProcessCaFile() {
  static std::string file;
  return file;
}

// True for a byte that may appear in a host name we connect to: letters, digits and
// "-._~". Everything else (spaces, "@", "?", "%", control and non-ASCII bytes) would make
// libcurl read the URL differently from what the caller meant.
bool IsHostByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool IsHostName(std::string_view host) {
  return !host.empty() && host.size() <= kMaxHostLength && std::ranges::all_of(host, [](char c) {
    return IsHostByte(static_cast<unsigned char>(c));
  });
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

bool Append(HeaderList& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) return false;  // the old list is intact and still owned
  (void)list.release();
  list.reset(grown);
  return true;
}

// The header lists of one request: the lines as sent, in libcurl's spelling, and the
// removals that keep libcurl from adding headers of its own. False when memory ran out.
bool ComposeHeaderLists(const std::vector<std::string>& lines, HeaderList& headers,
                        HeaderList& proxyHeaders) {
  bool good = true;
  try {
    // libcurl writes a Host line the caller gives in its own spelling, first; an empty
    // "Host:" ahead of it makes libcurl leave the line where it stands. (On a redirect to
    // another host libcurl sends its own Host line and drops the caller's.)
    if (std::ranges::any_of(lines,
                            [](const std::string& line) { return HasHeaderName(line, "host"); })) {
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
  return good && Append(proxyHeaders, "Proxy-Connection:");
}

}  // namespace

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

// One per request: its fields are grouped by meaning, not packed by size.
struct Transfer::State {  // NOLINT(clang-analyzer-optin.performance.Padding)
  EasyHandle handle;
  std::string agent;
  ProxyMode proxyMode = ProxyMode::kDirect;
  std::string proxy;
  // Stage 2: the URL as requested (scheme, host, port, request target), made once.
  std::string host;
  bool secure = false;
  std::string url;
  bool connected = false;
  // Stage 3.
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
  bool requestReady = false;
  curl_off_t uploaded = 0;
  bool idleTimedOut = false;

  void Touch() { lastByte = std::chrono::steady_clock::now(); }

  void Report(TransportOutcome outcome, std::string errorText, int curlCode = 0) const {
    TransportReport report;
    report.url = url;
    report.outcome = outcome;
    report.curlCode = curlCode;
    report.errorText = std::move(errorText);
    PublishReport(report);
  }

  // Whether this request goes through a proxy: then the proxy resolves the host.
  [[nodiscard]] bool ViaProxy() const {
    return proxyMode == ProxyMode::kExplicit
               ? !secure && !proxy.empty()
               : proxyMode == ProxyMode::kEnvironment && EnvironmentNamesAProxy();
  }

  // Send without the network: the thread's override answers (tests and fuzzing only).
  [[nodiscard]] TransportResponse SendToOverride(const ScopedTransportOverride::Answer& answer,
                                                 std::string_view sentHeaders,
                                                 std::optional<std::string_view> requestBody) const;

  // Every libcurl option of the request, in three groups; false when libcurl refused one.
  [[nodiscard]] bool SetRequestOptions(const TransportSettings& settings, curl_slist* headers,
                                       curl_slist* proxyHeaders,
                                       std::optional<std::string_view> requestBody);
  [[nodiscard]] bool SetProxyOptions() const;
  [[nodiscard]] bool SetLimitsAndTrust(const TransportSettings& settings);

  // The report of a finished curl_easy_perform.
  [[nodiscard]] TransportReport ReportOf(CURLcode code, const TransportSettings& settings);

  static size_t WriteBody(char* data, size_t size, size_t count, void* user) noexcept;
  static size_t WriteHeader(char* data, size_t size, size_t count, void* user) noexcept;
  static int OnRequestReady(void* user, char* primaryIp, char* localIp, int primaryPort,
                            int localPort) noexcept;
  static int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded,
                        curl_off_t uploadTotal, curl_off_t uploaded) noexcept;
};

TransportResponse Transfer::State::SendToOverride(
    const ScopedTransportOverride::Answer& answer, std::string_view sentHeaders,
    std::optional<std::string_view> requestBody) const {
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
    response = answer(request);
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
  PublishReport(report);
  return response;
}

bool Transfer::State::SetRequestOptions(const TransportSettings& settings, curl_slist* headers,
                                        curl_slist* proxyHeaders,
                                        std::optional<std::string_view> requestBody) {
  CURL* h = handle.get();
  bool good = true;
  auto set = [&](CURLoption option, auto value) {
    good = good && curl_easy_setopt(h, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_ERRORBUFFER, errorBuffer.data());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, settings.maxRedirects);
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_HTTP09_ALLOWED, 1L);
  set(CURLOPT_USERAGENT, agent.c_str());
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  set(CURLOPT_PROXYHEADER, proxyHeaders);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_WRITEFUNCTION, &State::WriteBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_HEADERFUNCTION, &State::WriteHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  if (requestBody) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody->size()));
    set(CURLOPT_POSTFIELDS, requestBody->data());
    if (verb != "POST") set(CURLOPT_CUSTOMREQUEST, verb.c_str());
  } else if (verb == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    set(CURLOPT_CUSTOMREQUEST, verb.c_str());
  }
  return good;
}

bool Transfer::State::SetProxyOptions() const {
  CURL* h = handle.get();
  switch (proxyMode) {
    case ProxyMode::kDirect:
      return curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
    case ProxyMode::kEnvironment:
      return true;  // libcurl reads http_proxy, https_proxy and no_proxy itself
    case ProxyMode::kExplicit:
      // The proxy named is the proxy, whatever no_proxy says; it carries http only.
      return curl_easy_setopt(h, CURLOPT_PROXY, secure ? "" : proxy.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOPROXY, "") == CURLE_OK;
  }
  return false;
}

bool Transfer::State::SetLimitsAndTrust(const TransportSettings& settings) {
  CURL* h = handle.get();
  bool good = true;
  auto set = [&](CURLoption option, auto value) {
    good = good && curl_easy_setopt(h, option, value) == CURLE_OK;
  };
  // One source of trust: naming a CA file also drops the system's certificate directory,
  // which libcurl would otherwise consult as well.
  const std::string& caFile = settings.caFile.empty() ? ProcessCaFile() : settings.caFile;
  if (!caFile.empty()) {
    set(CURLOPT_CAINFO, caFile.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
  set(CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
  bodyLimit = settings.bodyLimit;
  idleLimit = std::chrono::seconds(settings.idleTimeSeconds);
  if (settings.idleTimeSeconds > 0) {
    set(CURLOPT_PREREQFUNCTION, &State::OnRequestReady);
    set(CURLOPT_PREREQDATA, static_cast<void*>(this));
    set(CURLOPT_XFERINFOFUNCTION, &State::OnProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
    set(CURLOPT_NOPROGRESS, 0L);
  }
  return good;
}

TransportReport Transfer::State::ReportOf(CURLcode code, const TransportSettings& settings) {
  CURL* h = handle.get();
  TransportReport report;
  report.url = url;
  report.curlCode = static_cast<int>(code);
  long osErrno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
  report.outcome = OutcomeOf(code, bodyLimitHit, osErrno);
  if (idleTimedOut) {
    report.outcome = TransportOutcome::kTimedOut;
    report.errorText =
        "nothing received for " + std::to_string(settings.idleTimeSeconds) + " seconds";
  } else if (report.outcome != TransportOutcome::kCompleted) {
    report.errorText = errorBuffer[0] != '\0' ? errorBuffer.data() : curl_easy_strerror(code);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &report.httpStatus);
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &report.redirects);
  // The URL asked for is always http or https: an unsupported scheme can only be a
  // redirect's, refused (file:, or http after https). libcurl's words alone would suggest
  // the program cannot speak http.
  if (code == CURLE_UNSUPPORTED_PROTOCOL && report.redirects > 0) {
    report.errorText = "redirect refused: only " +
                       std::string(secure ? "https" : "http and https") + " may follow (" +
                       report.errorText + ")";
  }
  report.bytesRead = body.size();
  return report;
}

size_t Transfer::State::WriteBody(char* data, size_t size, size_t count, void* user) noexcept {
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

size_t Transfer::State::WriteHeader(char* data, size_t size, size_t count, void* user) noexcept {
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
int Transfer::State::OnRequestReady(void* user, char* /*primaryIp*/, char* /*localIp*/,
                                    int /*primaryPort*/, int /*localPort*/) noexcept {
  auto* self = static_cast<State*>(user);
  self->requestReady = true;
  self->Touch();
  return CURL_PREREQFUNC_OK;
}

// Called at least once a second while a transfer runs: ends it (non-zero) when nothing
// has arrived or gone out for the idle time. Header and body bytes count where the write
// callbacks see them; a header line counts once it is complete.
int Transfer::State::OnProgress(void* user, curl_off_t /*downloadTotal*/, curl_off_t /*downloaded*/,
                                curl_off_t /*uploadTotal*/, curl_off_t uploaded) noexcept {
  auto* self = static_cast<State*>(user);
  if (uploaded != self->uploaded) {
    self->uploaded = uploaded;
    self->Touch();
  }
  if (!self->requestReady || std::chrono::steady_clock::now() - self->lastByte < self->idleLimit) {
    return 0;
  }
  self->idleTimedOut = true;
  return 1;
}

Transfer::Transfer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Transfer::~Transfer() = default;

std::unique_ptr<Transfer> Transfer::Open(std::string_view agent, ProxyMode proxyMode,
                                         std::string_view proxy) {
  auto fail = [](const char* why) {
    TransportReport report;
    report.outcome = TransportOutcome::kNoHandle;
    report.errorText = why;
    PublishReport(report);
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

bool Transfer::Connect(std::string_view url) {
  State& s = *state_;
  const Text host = UrlHost(url);
  const int port = UrlPort(url);
  if (!IsHostName(host) || port < 0 || port > 65535) {
    s.Report(TransportOutcome::kBadHost,
             "cannot connect to host \"" + host + "\" port " + std::to_string(port));
    return false;
  }
  s.secure = UrlIsSecure(url);
  s.host = host;
  // The one URL of the request, scheme and port always written out.
  const Text path = UrlPath(url);
  s.url = s.secure ? "https://" : "http://";
  s.url += host;
  s.url += ':';
  s.url += std::to_string(port != 0 ? port : s.secure ? 443 : 80);
  if (!path.starts_with('/')) s.url += '/';
  s.url += RequestTarget(path);
  s.connected = true;
  return true;
}

bool Transfer::OpenRequest(std::string_view verb, const RequestOptions& options) {
  State& s = *state_;
  if (!s.connected) {
    s.Report(TransportOutcome::kBadRequest, "no host to send the request to");
    return false;
  }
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

TransportResponse Transfer::Send(std::string_view headerBlock,
                                 std::optional<std::string_view> body) {
  State& s = *state_;
  if (!s.requestOpen || s.sent) {
    s.Report(TransportOutcome::kBadRequest, "no request open to send");
    return {};
  }
  s.sent = true;
  const std::vector<std::string> lines = HeaderLinesAsSent(headerBlock, s.agent);
  if (const ScopedTransportOverride::Answer* answer = CurrentTransportOverride()) {
    return s.SendToOverride(*answer, JoinHeaderLines(lines), body);
  }
  if (!s.ViaProxy() && IsReservedInvalidName(s.host)) {
    s.Report(TransportOutcome::kCouldNotResolve,
             "Could not resolve host: " + s.host + " (reserved name)", CURLE_COULDNT_RESOLVE_HOST);
    return {};
  }

  const TransportSettings settings = CurrentTransportSettings();
  HeaderList headers;
  HeaderList proxyHeaders;
  const bool good = ComposeHeaderLists(lines, headers, proxyHeaders) &&
                    s.SetRequestOptions(settings, headers.get(), proxyHeaders.get(), body) &&
                    s.SetProxyOptions() && s.SetLimitsAndTrust(settings);
  if (!good) {
    s.Report(TransportOutcome::kFailed, "the request could not be set up");
    return {};
  }

  const CURLcode code = curl_easy_perform(s.handle.get());

  const TransportReport report = s.ReportOf(code, settings);
  TransportResponse response;
  response.body = std::move(s.body);
  if (s.headerComplete && !s.headerTooLong) response.headerBlock = std::move(s.headerBlock);
  PublishReport(report);
  return response;
}

}  // namespace trawler
