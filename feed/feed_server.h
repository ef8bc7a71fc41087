// trawler-feed's HTTP face over libmicrohttpd: /api and /sites/N/api answer Torznab
// (feed/torznab.h) over a FeedService; /dl/TOKEN answers 302 to a hit's download address
// (404 for a token this process did not sign, without any request). GET and HEAD only (405
// otherwise); a request head larger than 16 KiB is refused by the library; at most
// kConnectionLimit connections, each closed after kIdleSeconds without a byte. One log line
// per request goes to stderr.
//
// Torznab errors are error documents served with HTTP status 200, as indexer clients
// expect them.
//
// Thread-safety: Start and Stop from one thread; requests are served on the library's
// threads (one per connection).
#ifndef TRAWLER_FEED_FEED_SERVER_H_
#define TRAWLER_FEED_FEED_SERVER_H_

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/feed_service.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace trawler {

struct FeedServerSettings {
  std::string address = "127.0.0.1";
  int port = 0;
  std::optional<std::string> apikey;  // when set, every /api request must carry it
};

// One answer, before libmicrohttpd gets it.
struct FeedReply {
  unsigned status = 200;
  std::string body;
  const char* type = "text/plain; charset=utf-8";
  std::string location;  // for a redirect
  std::string note;      // for the log
};

class FeedServer {
 public:
  static constexpr unsigned kConnectionLimit = 512;
  static constexpr unsigned kIdleSeconds = 15;

  FeedServer(FeedService& service, FeedServerSettings settings);
  ~FeedServer();
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  // Starts listening; false with the reason in `error` when the address cannot be had.
  [[nodiscard]] bool Start(std::string& error);
  // The port listened on (the one picked, for port 0).
  [[nodiscard]] int Port() const { return port_; }
  // Stops listening and waits for the requests being served.
  void Stop();

  // Serves one request; for libmicrohttpd's callback.
  int Serve(MHD_Connection* connection, const char* url, const char* method);

 private:
  FeedReply Route(std::string_view verb, std::string_view path, const QueryArguments& arguments,
                  const std::string& base);
  FeedReply ApiReply(const QueryArguments& arguments, const std::vector<int>& siteIds,
                     const std::string& title, const std::string& base);
  FeedReply SearchReply(const TorznabQuery& query, const std::vector<int>& siteIds,
                        const std::string& title, const std::string& base);
  FeedReply DownloadReply(std::string_view token);

  FeedService& service_;
  const FeedServerSettings settings_;
  const std::time_t started_;
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;
};

}  // namespace trawler

#endif  // TRAWLER_FEED_FEED_SERVER_H_
