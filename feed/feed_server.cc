/*
 * Serves the feed over HTTP with libmicrohttpd. Start binds the configured address and runs one
 * thread per connection; each request goes from AccessHandler to FeedServer::Serve and then to
 * Route. Route picks the Torznab API over all sites, the API for one site, or a /dl/ download
 * redirect. Route and its helpers only build a FeedReply; Serve alone turns it into a
 * libmicrohttpd response and writes one log line per request. Searches and download tokens are
 * handed to the FeedService, and a configured API key is checked before any query is parsed.
 */
#include "feed/feed_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <mutex>
#include <variant>
#include <vector>

namespace trawler {
namespace {

constexpr const char* kRssType = "application/rss+xml; charset=utf-8";
constexpr const char* kXmlType = "application/xml; charset=utf-8";

// Connections run on their own threads, so log lines are written under this lock to keep them from
// interleaving.
std::mutex logMutex;

void Log(const std::string& line) {
  const std::lock_guard lock(logMutex);
  std::cerr << line << '\n' << std::flush;
}

// What a log line may show of a text from the network: printable ASCII, the rest as "?".
std::string Printable(std::string_view text, std::size_t most = 200) {
  // Keeps at most `most` bytes; a 250-byte text with the default of 200 keeps 200 bytes and then
  // "...".
  std::string out;
  for (const char c : text.substr(0, most)) out += c >= 0x20 && c < 0x7F ? c : '?';
  if (text.size() > most) out += "...";
  return out;
}

// libmicrohttpd calls this once per query argument. Only the first 64 arguments are kept, though
// iteration goes on. An argument without a value is stored with an empty string.
MHD_Result CollectArgument(void* cls, MHD_ValueKind /*kind*/, const char* key, const char* value) {
  auto* arguments = static_cast<QueryArguments*>(cls);
  if (arguments->size() < 64) arguments->emplace_back(key, value == nullptr ? "" : value);
  return MHD_YES;
}

// A Host header is used in links only if it has 1 to 255 characters, all letters, digits, '.',
// '-', ':' or brackets. That lets a port and an IPv6 literal through, and nothing else.
bool SafeHost(std::string_view host) {
  return !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '[' || c == ']';
  });
}

// A Location value: bytes a header line cannot carry as they are become %XX.
std::string HeaderSafe(std::string_view text) {
  // Space, control bytes and DEL become percent escapes: a space gives %20 and a line feed %0A.
  // Other bytes, non-ASCII ones included, are kept as they are.
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) {
      out += '%';
      out += kHex[byte >> 4U];
      out += kHex[byte & 0xFU];
    } else {
      out += c;
    }
  }
  return out;
}

MHD_Result AccessHandler(void* cls, MHD_Connection* connection, const char* url, const char* method,
                         const char* /*version*/, const char* /*uploadData*/,
                         std::size_t* /*uploadSize*/, void** state) {
  // The first call of a request only announces it; the answer comes on the second.
  static int announced = 0;
  // *state is set to the address of a shared static only as a non-null marker; nothing is stored
  // through it. A 0 from Serve becomes MHD_NO, and libmicrohttpd then drops the connection.
  if (*state == nullptr) {
    *state = &announced;
    return MHD_YES;
  }
  return static_cast<FeedServer*>(cls)->Serve(connection, url, method) == 0 ? MHD_NO : MHD_YES;
}

}  // namespace

// started_ dates the empty feed that SearchReply returns when no site is asked.
FeedServer::FeedServer(FeedService& service, FeedServerSettings settings)
    : service_(service), settings_(std::move(settings)), started_(std::time(nullptr)) {}

FeedServer::~FeedServer() { Stop(); }

// The address is tried as IPv4 first, then as IPv6. With port 0 the system picks a port, which is
// read back afterwards so port_ holds the real one; if that query fails, the configured port is
// used.
bool FeedServer::Start(std::string& error) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const sockaddr* address = nullptr;
  // One thread per connection means Serve and everything it calls can run concurrently.
  unsigned flags =
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG;
  if (inet_pton(AF_INET, settings_.address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(settings_.port));
    address = reinterpret_cast<const sockaddr*>(&v4);
  } else if (inet_pton(AF_INET6, settings_.address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(settings_.port));
    address = reinterpret_cast<const sockaddr*>(&v6);
    flags |= MHD_USE_IPv6;
  } else {
    error = "not an IP address: " + settings_.address;
    return false;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): libmicrohttpd's interface
  daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &AccessHandler, this, MHD_OPTION_SOCK_ADDR, address,
      MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(16 * 1024),
      MHD_OPTION_THREAD_STACK_SIZE, static_cast<std::size_t>(1024 * 1024), MHD_OPTION_END);
  if (daemon_ == nullptr) {
    error = "cannot listen on " + settings_.address + " port " + std::to_string(settings_.port) +
            " (in use, or not an address of this machine)";
    return false;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): libmicrohttpd's interface
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info == nullptr ? settings_.port : info->port;
  return true;
}

// Stop may be called again after a stop; the destructor depends on that.
void FeedServer::Stop() {
  if (daemon_ != nullptr) {
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
  }
}

namespace {

// The decoded query arguments of a request.
QueryArguments ArgumentsOf(MHD_Connection* connection) {
  QueryArguments arguments;
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectArgument, &arguments);
  return arguments;
}

// The server's own address as the client named it (a Host header of plain host
// characters), else the listening address: the base of the /dl/ links.
std::string BaseUrl(MHD_Connection* connection, const std::string& address, int port) {
  const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
  if (host != nullptr && SafeHost(host)) return "http://" + std::string(host) + "/";
  const bool v6 = address.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/";
}

std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* client =
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): libmicrohttpd's interface
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  std::array<char, INET6_ADDRSTRLEN> text{};
  // "?" when libmicrohttpd gives no peer. An address family other than IPv4 or IPv6 leaves the
  // zeroed buffer, which gives an empty string.
  if (client == nullptr || client->client_addr == nullptr) return "?";
  const sockaddr* peer = client->client_addr;
  if (peer->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, text.data(),
              text.size());
  } else if (peer->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, text.data(),
              text.size());
  }
  return text.data();
}

// The request as the log shows it: the path and the arguments, API keys left out.
std::string Shown(std::string_view path, const QueryArguments& arguments) {
  std::string shown = Printable(path, 80);
  char separator = '?';
  for (const auto& [name, value] : arguments) {
    // API keys are skipped so they never reach the log.
    if (name == "apikey") continue;
    shown += separator + Printable(name, 20) + "=" + Printable(value, 80);
    separator = '&';
  }
  return shown;
}

bool KeyMatches(const std::optional<std::string>& wanted, const QueryArguments& arguments) {
  // With no key configured, every request is admitted. Otherwise the first apikey argument must
  // match in length and bytes. CRYPTO_memcmp takes the same time wherever the bytes differ.
  if (!wanted) return true;
  const auto given = std::find_if(arguments.begin(), arguments.end(),
                                  [](const auto& argument) { return argument.first == "apikey"; });
  return given != arguments.end() && given->second.size() == wanted->size() &&
         CRYPTO_memcmp(given->second.data(), wanted->data(), wanted->size()) == 0;
}

FeedReply ErrorReply(int code, std::string description) {
  FeedReply reply;
  reply.type = kXmlType;
  reply.note = "error " + std::to_string(code) + ": " + description;
  reply.body = ErrorDocument({code, std::move(description)});
  return reply;
}

int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace

FeedReply FeedServer::SearchReply(const TorznabQuery& query, const std::vector<int>& siteIds,
                                  const std::string& title, const std::string& base) {
  FeedAnswer answer;
  // When the query's category does not match, no site is asked, and the result is an empty feed
  // dated at the server's start.
  if (query.categoryMatches) {
    answer = service_.Search(siteIds, query.keyword);
  } else {
    answer.lastBuild = started_;
  }
  std::string failed;
  for (const SiteFailure& failure : answer.failures) {
    if (!failed.empty()) failed += "; ";
    failed += "site " + std::to_string(failure.siteId) + ": " + failure.why;
  }
  // An error is sent only when every requested site failed. If some sites failed, the feed is
  // still sent, and the failures appear in the log note.
  if (!answer.failures.empty() && answer.failures.size() == siteIds.size()) {
    return ErrorReply(kTorznabUnavailable, "every site failed: " + failed);
  }
  // Offset and limit are clamped to the result: 30 items with offset 25 and limit 10 give first 25
  // and count 5. An offset past the end gives no items.
  const std::size_t first = std::min(answer.items.size(), static_cast<std::size_t>(query.offset));
  const std::size_t count =
      std::min(answer.items.size() - first, static_cast<std::size_t>(query.limit));
  std::vector<FeedItem> items(answer.items.begin() + static_cast<std::ptrdiff_t>(first),
                              answer.items.begin() + static_cast<std::ptrdiff_t>(first + count));
  for (FeedItem& item : items) {
    if (item.link.starts_with("/")) item.link = base + item.link.substr(1);
  }
  FeedReply reply;
  reply.body = SearchDocument({title, base, answer.lastBuild}, items);
  reply.type = kRssType;
  reply.note = std::to_string(items.size()) + " items, " +
               (answer.sitesSearched > 0 ? std::to_string(answer.sitesSearched) + " sites searched"
                                         : std::string("cached"));
  if (!failed.empty()) reply.note += "; failed: " + failed;
  return reply;
}

FeedReply FeedServer::ApiReply(const QueryArguments& arguments, const std::vector<int>& siteIds,
                               const std::string& title, const std::string& base) {
  // The key is checked before the query is parsed. The error text tells a missing key from a wrong
  // one. Any function other than search is answered with the caps document.
  if (!KeyMatches(settings_.apikey, arguments)) {
    const bool given = std::any_of(arguments.begin(), arguments.end(),
                                   [](const auto& argument) { return argument.first == "apikey"; });
    return ErrorReply(kTorznabBadKey, given ? "wrong API key" : "missing API key");
  }
  const auto parsed = ParseTorznabQuery(arguments, CurrentYear());
  if (const auto* error = std::get_if<TorznabError>(&parsed)) {
    return ErrorReply(error->code, error->description);
  }
  const auto& query = std::get<TorznabQuery>(parsed);
  if (query.function == TorznabQuery::Function::kSearch) {
    return SearchReply(query, siteIds, title, base);
  }
  FeedReply reply;
  reply.type = kXmlType;
  reply.body = CapsDocument(title);
  return reply;
}

FeedReply FeedServer::DownloadReply(std::string_view token) {
  FeedReply reply;
  // There are three outcomes: 404 for a token that does not check out, a 302 redirect to the
  // resolved location, or 502 with the service's error text.
  const DownloadAnswer answer = service_.Download(token);
  if (!answer.tokenValid) {
    reply.status = MHD_HTTP_NOT_FOUND;
    reply.body = "no such link\n";
    reply.note = "unsigned or altered link";
  } else if (answer.location) {
    reply.status = MHD_HTTP_FOUND;
    reply.location = HeaderSafe(*answer.location);
    reply.body = reply.location + "\n";
  } else {
    reply.status = MHD_HTTP_BAD_GATEWAY;
    reply.body = answer.error + "\n";
    reply.note = answer.error;
  }
  return reply;
}

FeedReply FeedServer::Route(std::string_view verb, std::string_view path,
                            const QueryArguments& arguments, const std::string& base) {
  FeedReply reply;
  // Every other method gets 405; Serve adds the matching Allow header.
  if (verb != "GET" && verb != "HEAD") {
    reply.status = MHD_HTTP_METHOD_NOT_ALLOWED;
    reply.body = "only GET and HEAD are served\n";
    return reply;
  }
  if (path == "/api") {
    std::vector<int> siteIds;
    for (const SiteDefinition& site : service_.Sites()) siteIds.push_back(site.siteId);
    return ApiReply(arguments, siteIds, "trawler-feed", base);
  }
  // The size test leaves at least one character between "/sites/" (7 characters) and "/api" (4
  // characters): "/sites/12/api" has 13 characters, so number is substr(7, 2) = "12". The cap of
  // six digits keeps stoi in range. Non-digits, or an id with no site, give 404.
  if (path.starts_with("/sites/") && path.ends_with("/api") && path.size() > 11) {
    const std::string_view number = path.substr(7, path.size() - 11);
    const bool digits = number.size() <= 6 && std::all_of(number.begin(), number.end(), [](char c) {
                          return c >= '0' && c <= '9';
                        });
    const int siteId = digits ? std::stoi(std::string(number)) : 0;
    if (digits && FindSite(siteId, service_.Sites()) != nullptr) {
      return ApiReply(arguments, {siteId}, "trawler-feed: site " + std::to_string(siteId), base);
    }
    reply.status = MHD_HTTP_NOT_FOUND;
    reply.body = "no such site\n";
    return reply;
  }
  // The rest of the path after "/dl/" is the download token.
  if (path.starts_with("/dl/")) return DownloadReply(path.substr(4));
  reply.status = MHD_HTTP_NOT_FOUND;
  reply.body = "not found: the feed is at /api\n";
  return reply;
}

int FeedServer::Serve(MHD_Connection* connection, const char* url, const char* method) {
  const auto begun = std::chrono::steady_clock::now();
  const std::string_view path(url);
  const std::string_view verb(method);
  const QueryArguments arguments = ArgumentsOf(connection);
  FeedReply reply = Route(verb, path, arguments, BaseUrl(connection, settings_.address, port_));

  MHD_Response* response =
      MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
  // Returning 0 makes AccessHandler answer MHD_NO.
  if (response == nullptr) return 0;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.type);
  if (reply.status == MHD_HTTP_METHOD_NOT_ALLOWED) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  }
  if (!reply.location.empty()) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, reply.location.c_str());
  }
  const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
  MHD_destroy_response(response);

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begun);
  Log("trawler-feed: " + ClientAddress(connection) + " " + Printable(verb, 10) + " " +
      Shown(path, arguments) + " " + std::to_string(reply.status) + " " +
      std::to_string(elapsed.count()) + " ms" +
      (reply.note.empty() ? "" : " (" + Printable(reply.note, 400) + ")"));
  return queued == MHD_YES ? 1 : 0;
}

}  // namespace trawler
