// trawler-feed's command line and its API key files.
//
//   trawler-feed [--listen ADDR:PORT] [--apikey-file FILE] [--cache-ttl SECONDS]
//                [--timeout SECONDS]
//   trawler-feed --make-apikey FILE | --help | --version
//
// Thread-safety: pure functions, apart from the files they read and write.
#ifndef TRAWLER_FEED_FEED_OPTIONS_H_
#define TRAWLER_FEED_FEED_OPTIONS_H_

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace trawler {

struct FeedOptions {
  enum class Mode { kServe, kMakeKey, kHelp, kVersion };
  Mode mode = Mode::kServe;
  std::string address = "127.0.0.1";  // IPv4 or IPv6 text, without brackets
  int port = 9118;                    // 0: any free port
  std::optional<std::string> apikeyFile;
  std::string makeKeyFile;     // kMakeKey
  long cacheTtlSeconds = 600;  // 0 .. 86400
  long timeoutSeconds = 30;    // 1 .. 600: the longest a site request may take
};

struct FeedOptionsError {
  std::string message;  // one line, without the program's name
};

// Reads the arguments after the program's name.
// Example: ParseFeedOptions({"--listen", "[::1]:0"}) gives address "::1", port 0;
// ParseFeedOptions({"--listen", "host:1"}) gives an error (an address is needed, no name).
[[nodiscard]] std::variant<FeedOptions, FeedOptionsError> ParseFeedOptions(
    std::span<const std::string> args);

// True for 127.0.0.0/8 and ::1.
[[nodiscard]] bool IsLoopback(const std::string& address);

// The key in `path`: its first line without surrounding blanks, 16 to 256 printable ASCII
// characters; nullopt with the reason in `error` otherwise (or when it cannot be read).
[[nodiscard]] std::optional<std::string> ReadApiKey(const std::string& path, std::string& error);

// Writes a new random key (32 hex digits) and a line end to `path`, which must not exist
// yet, with mode 0600; returns the key, or nullopt with the reason in `error`.
[[nodiscard]] std::optional<std::string> MakeApiKey(const std::string& path, std::string& error);

[[nodiscard]] std::string FeedUsageText();

}  // namespace trawler

#endif  // TRAWLER_FEED_FEED_OPTIONS_H_
