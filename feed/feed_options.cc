/*
 * Turns trawler-feed's arguments into a FeedOptions, checking each value as it is read, and
 * handles the API key file: it reads and checks an existing key, or creates a fresh random one.
 * ParseFeedOptions relies on ParseListen and WholeNumber for the address and the numeric options,
 * and stops at the first bad argument with a one-line FeedOptionsError. IsLoopback tells whether a
 * parsed address is local to the machine. FeedUsageText is the help text.
 */
#include "feed/feed_options.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>

#include "text/errno_text.h"

namespace trawler {
namespace {

// Accepts plain decimal digits only, with no sign or blanks. The cap of 9 digits keeps value below
// 10^9, so it cannot overflow a long before the range check. Leading zeros pass: "0030" with
// 1..600 gives 30, while "601" gives nullopt.
std::optional<long> WholeNumber(const std::string& text, long least, long most) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < least || value > most) return std::nullopt;
  return value;
}

bool ParseListen(const std::string& text, FeedOptions& options) {
  std::string address;
  std::string port;
  if (text.starts_with("[")) {
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) return false;
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
    std::array<unsigned char, 4> bytes{};
    if (inet_pton(AF_INET, address.c_str(), bytes.data()) != 1) return false;
  }
  const auto number = WholeNumber(port, 0, 65535);
  if (!number) return false;
  options.address = address;
  options.port = static_cast<int>(*number);
  return true;
}

}  // namespace

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one branch per option, in a row
std::variant<FeedOptions, FeedOptionsError> ParseFeedOptions(std::span<const std::string> args) {
  FeedOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the next argument as this flag's value, advancing i; it gives nullptr when the flag
    // is the last argument. There is no "flag=value" form.
    const auto value = [&]() -> const std::string* {
      return i + 1 < args.size() ? &args[++i] : nullptr;
    };
    // --help and --version return at once without looking at later arguments. An invalid argument
    // before them has already returned an error.
    if (arg == "--help" || arg == "-h") {
      options.mode = FeedOptions::Mode::kHelp;
      return options;
    }
    if (arg == "--version" || arg == "-V") {
      options.mode = FeedOptions::Mode::kVersion;
      return options;
    }
    if (arg == "--listen") {
      const std::string* text = value();
      if (text == nullptr || !ParseListen(*text, options)) {
        return FeedOptionsError{
            "--listen needs ADDRESS:PORT (an IPv4 address, or [IPv6]; "
            "port 0 to 65535), e.g. 127.0.0.1:9118"};
      }
    } else if (arg == "--apikey-file") {
      const std::string* text = value();
      if (text == nullptr || text->empty()) return FeedOptionsError{"--apikey-file needs a FILE"};
      options.apikeyFile = *text;
    } else if (arg == "--make-apikey") {
      const std::string* text = value();
      if (text == nullptr || text->empty()) return FeedOptionsError{"--make-apikey needs a FILE"};
      options.mode = FeedOptions::Mode::kMakeKey;
      options.makeKeyFile = *text;
    } else if (arg == "--cache-ttl") {
      const std::string* text = value();
      // A missing value and an out-of-range value give the same message.
      const auto number = text ? WholeNumber(*text, 0, 86400) : std::nullopt;
      if (!number) return FeedOptionsError{"--cache-ttl needs SECONDS from 0 to 86400"};
      options.cacheTtlSeconds = *number;
    } else if (arg == "--timeout") {
      const std::string* text = value();
      const auto number = text ? WholeNumber(*text, 1, 600) : std::nullopt;
      if (!number) return FeedOptionsError{"--timeout needs SECONDS from 1 to 600"};
      options.timeoutSeconds = *number;
    } else {
      return FeedOptionsError{"unknown argument '" + arg + "' (see trawler-feed --help)"};
    }
  }
  return options;
}

bool IsLoopback(const std::string& address) {
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET, address.c_str(), bytes.data()) == 1) return bytes[0] == 127;
  if (inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1) {
    for (std::size_t i = 0; i < 15; ++i) {
      if (bytes.at(i) != 0) return false;
    }
    return bytes[15] == 1;
  }
  return false;
}

// Only the first line is read. Spaces, tabs and carriage returns are trimmed from both ends, so a
// key saved with CRLF line ends still reads. The key left must be 16 to 256 bytes, each from 0x21
// to 0x7E, so a space inside the key is refused.
std::optional<std::string> ReadApiKey(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read the API key file " + path + ": " + ErrnoText(errno);
    return std::nullopt;
  }
  std::string line;
  std::getline(file, line);
  const std::size_t first = line.find_first_not_of(" \t\r");
  const std::size_t last = line.find_last_not_of(" \t\r");
  const std::string key = first == std::string::npos ? "" : line.substr(first, last - first + 1);
  bool printable = !key.empty();
  for (const char c : key) printable = printable && c > 0x20 && c < 0x7F;
  if (!printable || key.size() < 16 || key.size() > 256) {
    error = "the API key file " + path +
            " must hold one key of 16 to 256 printable ASCII characters on its first line";
    return std::nullopt;
  }
  return key;
}

// RAND_bytes supplies 16 random bytes, which become 32 lowercase hex digits, high nibble first; a
// byte 0x3c gives "3c". O_EXCL makes open fail when the path already exists, so an existing key
// file is never overwritten. The file is created with mode 0600, less any umask bits.
std::optional<std::string> MakeApiKey(const std::string& path, std::string& error) {
  std::array<unsigned char, 16> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    error = "no random bytes for a key";
    return std::nullopt;
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string key;
  for (const unsigned char byte : random) {
    key += kHex[byte >> 4U];
    key += kHex[byte & 0xFU];
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open's mode argument
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot make " + path + ": " + ErrnoText(errno);
    return std::nullopt;
  }
  const std::string line = key + "\n";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // errno is saved right after write because close may change it. On either failure the partly
  // made file is unlinked, so that O_EXCL does not block a retry.
  const int writeErrno = errno;
  if (close(fd) != 0 || !written) {
    error = "cannot write " + path + ": " + ErrnoText(written ? errno : writeErrno);
    unlink(path.c_str());
    return std::nullopt;
  }
  return key;
}

// The defaults named here are the ones FeedOptions starts with.
std::string FeedUsageText() {
  return "Usage: trawler-feed [--listen ADDRESS:PORT] [--apikey-file FILE] [--cache-ttl SECONDS]\n"
         "                    [--timeout SECONDS]\n"
         "       trawler-feed --make-apikey FILE\n"
         "Serves the search sites as a Torznab feed (RSS 2.0): /api?t=caps, "
         "/api?t=search&q=WORDS,\n"
         "and /sites/N/api for site N alone.\n"
         "  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:9118; port 0: any free "
         "port)\n"
         "  --apikey-file FILE     require the key in FILE (needed off loopback)\n"
         "  --make-apikey FILE     write a new random key to FILE (mode 0600) and print it\n"
         "  --cache-ttl SECONDS    how long a site's answer is reused (default 600)\n"
         "  --timeout SECONDS      the longest one request to a site may take (default 30)\n"
         "  -h, --help             this text\n"
         "  -V, --version          the version\n";
}

}  // namespace trawler
