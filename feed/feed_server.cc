#include "feed/feed_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <openssl/crypto.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <variant>
#include <vector>

namespace trawler {
namespace {

constexpr const char* kRssType = "application/rss+xml; charset=utf-8";
constexpr const char* kXmlType = "application/xml; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";

std::mutex logMutex;

void Log(const std::string& line) {
  const std::lock_guard lock(logMutex);
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// What a log line may show of a text from the network: printable ASCII, the rest as "?".
std::string Printable(std::string_view text, std::size_t most = 200) {
  std::string out;
  for (const char c : text.substr(0, most)) out += c >= 0x20 && c < 0x7F ? c : '?';
  if (text.size() > most) out += "...";
  return out;
}

MHD_Result CollectArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* arguments = static_cast<QueryArguments*>(cls);
  if (arguments->size() < 64) arguments->emplace_back(key, value == nullptr ? "" : value);
  return MHD_YES;
}

struct Reply {
  unsigned status = MHD_HTTP_OK;
  std::string body;
  const char* type = kTextType;
  std::string location;
  std::string note;  // for the log
};

bool SafeHost(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// A Location value: bytes a header line cannot carry as they are become %XX.
std::string HeaderSafe(std::string_view text) {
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
                         const char*, const char*, std::size_t*, void** state) {
  // The first call of a request only announces it; the answer comes on the second.
  static int announced = 0;
  if (*state == nullptr) {
    *state = &announced;
    return MHD_YES;
  }
  return static_cast<FeedServer*>(cls)->Serve(connection, url, method) == 0 ? MHD_NO : MHD_YES;
}

}  // namespace

FeedServer::FeedServer(FeedService& service, FeedServerSettings settings)
    : service_(service), settings_(std::move(settings)), started_(std::time(nullptr)) {}

FeedServer::~FeedServer() { Stop(); }

bool FeedServer::Start(std::string& error) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const sockaddr* address = nullptr;
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION |
                   MHD_USE_ERROR_LOG;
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
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info == nullptr ? settings_.port : info->port;
  return true;
}

void FeedServer::Stop() {
  if (daemon_ != nullptr) {
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
  }
}

int FeedServer::Serve(MHD_Connection* connection, const char* url, const char* method) {
  const auto begun = std::chrono::steady_clock::now();
  const std::string_view path(url);
  const std::string_view verb(method);
  Reply reply;
  QueryArguments arguments;
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectArgument, &arguments);

  const char* hostHeader = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
  const bool v6 = settings_.address.find(':') != std::string::npos;
  const std::string base = "http://" +
                           (hostHeader != nullptr && SafeHost(hostHeader)
                                ? std::string(hostHeader)
                                : (v6 ? "[" + settings_.address + "]" : settings_.address) + ":" +
                                      std::to_string(port_)) +
                           "/";

  std::vector<int> siteIds;
  bool api = false;
  std::string title = "trawler-feed";
  if (verb != "GET" && verb != "HEAD") {
    reply.status = MHD_HTTP_METHOD_NOT_ALLOWED;
    reply.body = "only GET and HEAD are served\n";
  } else if (path == "/api") {
    api = true;
    for (const SiteDefinition& site : service_.Sites()) siteIds.push_back(site.siteId);
  } else if (path.starts_with("/sites/") && path.ends_with("/api")) {
    const std::string_view number = path.substr(7, path.size() - 7 - 4);
    int siteId = 0;
    bool digits = !number.empty() && number.size() <= 6;
    for (const char c : number) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) siteId = siteId * 10 + (c - '0');
    }
    if (digits && FindSite(siteId, service_.Sites()) != nullptr) {
      api = true;
      siteIds.push_back(siteId);
      title = "trawler-feed: site " + std::to_string(siteId);
    } else {
      reply.status = MHD_HTTP_NOT_FOUND;
      reply.body = "no such site\n";
    }
  } else if (path.starts_with("/dl/")) {
    const DownloadAnswer answer = service_.Download(path.substr(4));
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
  } else {
    reply.status = MHD_HTTP_NOT_FOUND;
    reply.body = "not found: the feed is at /api\n";
  }

  if (api) {
    reply.type = kXmlType;
    const auto torznabError = [&reply](int code, std::string description) {
      reply.note = "error " + std::to_string(code) + ": " + description;
      reply.body = ErrorDocument({code, std::move(description)});
    };
    const std::string* key = nullptr;
    for (const auto& [name, value] : arguments) {
      if (name == "apikey") {
        key = &value;
        break;
      }
    }
    const bool keyOk = !settings_.apikey ||
                       (key != nullptr && key->size() == settings_.apikey->size() &&
                        CRYPTO_memcmp(key->data(), settings_.apikey->data(), key->size()) == 0);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto parsed = ParseTorznabQuery(arguments, local.tm_year + 1900);
    if (!keyOk) {
      torznabError(kTorznabBadKey, key == nullptr ? "missing API key" : "wrong API key");
    } else if (const auto* error = std::get_if<TorznabError>(&parsed)) {
      torznabError(error->code, error->description);
    } else {
      const TorznabQuery& query = std::get<TorznabQuery>(parsed);
      if (query.function == TorznabQuery::Function::kCaps) {
        reply.body = CapsDocument(title);
      } else {
        FeedAnswer answer;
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
        if (!answer.failures.empty() && answer.failures.size() == siteIds.size()) {
          torznabError(kTorznabUnavailable, "every site failed: " + failed);
        } else {
          const std::size_t first =
              std::min(answer.items.size(), static_cast<std::size_t>(query.offset));
          const std::size_t count =
              std::min(answer.items.size() - first, static_cast<std::size_t>(query.limit));
          std::vector<FeedItem> items(
              answer.items.begin() + static_cast<std::ptrdiff_t>(first),
              answer.items.begin() + static_cast<std::ptrdiff_t>(first + count));
          for (FeedItem& item : items) {
            if (item.link.starts_with("/")) item.link = base + item.link.substr(1);
          }
          reply.body = SearchDocument({title, base, answer.lastBuild}, items);
          reply.type = kRssType;
          reply.note =
              std::to_string(items.size()) + " items, " +
              (answer.sitesSearched > 0 ? std::to_string(answer.sitesSearched) + " sites searched"
                                        : std::string("cached"));
          if (!failed.empty()) reply.note += "; failed: " + failed;
        }
      }
    }
  }

  MHD_Response* response =
      MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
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

  const MHD_ConnectionInfo* client =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  std::array<char, INET6_ADDRSTRLEN> clientText{};
  if (client != nullptr && client->client_addr != nullptr) {
    const sockaddr* peer = client->client_addr;
    if (peer->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, clientText.data(),
                clientText.size());
    } else if (peer->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr,
                clientText.data(), clientText.size());
    }
  }
  std::string shown = Printable(path, 80);
  for (const auto& [name, value] : arguments) {
    if (name == "apikey") continue;  // keys stay out of the journal
    shown += (shown.find('?') == std::string::npos ? "?" : "&") + Printable(name, 20) + "=" +
             Printable(value, 80);
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begun);
  Log("trawler-feed: " + std::string(clientText.data()) + " " + Printable(verb, 10) + " " + shown +
      " " + std::to_string(reply.status) + " " + std::to_string(elapsed.count()) + " ms" +
      (reply.note.empty() ? "" : " (" + Printable(reply.note, 400) + ")"));
  return queued == MHD_YES ? 1 : 0;
}

}  // namespace trawler
