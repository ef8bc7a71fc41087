/*
 * Starts the Python fixture-site server as a child process on a port of its own choosing and
 * learns its ports from the first lines it prints. After that the test talks to it over plain HTTP
 * on loopback to read recorded requests, reset it, change site modes and add host aliases. The
 * constructor forks the server and reads the start lines from one pipe that carries both its
 * stdout and stderr. It then hands that pipe to a drain thread. Stop closes the server's stdin,
 * then stops and reaps the server, joins the drain thread and zeroes the ports. Each control call
 * opens its own connection and reads until the server closes it.
 */
#include "tests/support/fixture_sites.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/support.h"

namespace trawler::test {
namespace {

// kStartTimeout bounds the wait for the start lines. kControlTimeoutSeconds bounds each send and
// receive on a control socket.
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr int kControlTimeoutSeconds = 10;

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// What the server prints at start, one "NAME value" line each.
struct StartLines {
  // Each field stays 0 or empty until its line is seen.
  int port = 0;              // PORT
  int tlsPort = 0;           // TLS_PORT
  int untrustedTlsPort = 0;  // UNTRUSTED_TLS_PORT
  std::string caFile;        // CA_FILE

  // Without tls, only PORT is needed.
  [[nodiscard]] bool Complete(bool tls) const {
    return port > 0 && (!tls || (tlsPort > 0 && untrustedTlsPort > 0 && !caFile.empty()));
  }
  // Lines with no space, and names not listed here, are ignored. atoi gives 0 for text that is not
  // a number, and Complete treats 0 as not yet seen. For example, "PORT 40123" sets port to 40123.
  void Read(const std::string& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return;
    const std::string name = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    if (name == "PORT") port = std::atoi(value.c_str());
    if (name == "TLS_PORT") tlsPort = std::atoi(value.c_str());
    if (name == "UNTRUSTED_TLS_PORT") untrustedTlsPort = std::atoi(value.c_str());
    if (name == "CA_FILE") caFile = value;
  }
};

// Reads the server's first lines ("PORT <n>", and with tls "TLS_PORT <n>",
// "UNTRUSTED_TLS_PORT <n>", "CA_FILE <path>") within the start time-out. Returns false on
// time-out or end of output; `seen` keeps what was read, for the failure message (a Python
// traceback when the server could not start).
bool ReadStartLines(int fd, bool tls, StartLines* lines, std::string* seen) {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (;;) {
    // Every whole line of seen is parsed again on each pass. Read only overwrites fields, so
    // parsing a line twice is harmless. A last line with no '\n' waits for more input.
    std::size_t lineStart = 0;
    for (std::size_t end; (end = seen->find('\n', lineStart)) != std::string::npos;
         lineStart = end + 1) {
      lines->Read(seen->substr(lineStart, end - lineStart));
    }
    if (lines->Complete(tls)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    // One read per successful poll. End of file here means the server ended or closed its output
    // before printing every start line.
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    seen->append(buffer, static_cast<std::size_t>(count));
  }
}

// The first line becomes requestLine. The lines after it, up to the first empty line, become
// headerLines. A trailing '\r' is stripped, so CRLF and LF line ends both work.
void ParseHead(RecordedRequest& record) {
  std::size_t start = 0;
  bool first = true;
  while (start < record.head.size()) {
    std::size_t end = record.head.find('\n', start);
    if (end == std::string::npos) end = record.head.size();
    std::string line = record.head.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (first) {
      record.requestLine = line;
      first = false;
    } else if (line.empty()) {
      break;
    } else {
      record.headerLines.push_back(line);
    }
  }
}

}  // namespace

// The data is a stream of records. Each one is a line "<head length> <body length>" followed by
// that many raw bytes. For example, "5 0\nGET /" gives a record with head "GET /" and an empty
// body. Any stray character in the size line fails the parse, and out then holds only the records
// before it.
bool ParseRecordedRequests(std::string_view data, std::vector<RecordedRequest>* out) {
  out->clear();
  while (!data.empty()) {
    const std::size_t lineEnd = data.find('\n');
    if (lineEnd == std::string_view::npos) return false;
    const std::string sizes(data.substr(0, lineEnd));
    char* rest = nullptr;
    const unsigned long long headLength = std::strtoull(sizes.c_str(), &rest, 10);
    if (rest == sizes.c_str() || *rest != ' ') return false;
    char* end = nullptr;
    const unsigned long long bodyLength = std::strtoull(rest + 1, &end, 10);
    if (end == rest + 1 || *end != '\0') return false;
    data.remove_prefix(lineEnd + 1);
    // Written as a subtraction so that huge lengths cannot wrap around when added together.
    if (headLength > data.size() || bodyLength > data.size() - headLength) return false;
    RecordedRequest record;
    record.head = std::string(data.substr(0, headLength));
    record.body = std::string(data.substr(headLength, bodyLength));
    data.remove_prefix(headLength + bodyLength);
    ParseHead(record);
    out->push_back(std::move(record));
  }
  return true;
}

// Port 0 lets the server pick a free port, which it then reports in its PORT line. --hits is
// passed only when it is 0 or more.
FixtureSites::FixtureSites(FixtureOptions options) {
  std::vector<std::string> args = {kPython,  std::string(kSourceDir) + "/tools/fixture_sites.py",
                                   "--bind", "127.0.0.1",
                                   "--port", "0"};
  if (options.tls) args.push_back("--tls");
  if (options.hits >= 0) {
    args.push_back("--hits");
    args.push_back(std::to_string(options.hits));
  }
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Both pipes close on exec, so no other child of the test keeps them open: the server's
  // stdin ends exactly when this object (or the whole test process) goes away.
  int stdinPipe[2];
  // The child's stdout and stderr share this one pipe.
  int stdoutPipe[2];
  if (::pipe2(stdinPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "fixture sites: pipe2 failed: " << std::strerror(errno);
    return;
  }
  if (::pipe2(stdoutPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "fixture sites: pipe2 failed: " << std::strerror(errno);
    ::close(stdinPipe[0]);
    ::close(stdinPipe[1]);
    return;
  }
  child_ = ::fork();
  if (child_ == 0) {
    // Only async-signal-safe calls from here to exec. stdout and stderr both go into our
    // pipe, never to the test's own output, which ctest waits on until every holder closes.
    ::dup2(stdinPipe[0], 0);
    ::dup2(stdoutPipe[1], 1);
    ::dup2(stdoutPipe[1], 2);
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    ::execv(argv[0], argv.data());
    // This message goes down the pipe, so ReadStartLines sees it and it appears in the
    // start-failure message.
    constexpr char kMessage[] = "fixture sites: cannot run the Python interpreter\n";
    [[maybe_unused]] const ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
    ::_exit(127);
  }
  ::close(stdinPipe[0]);
  ::close(stdoutPipe[1]);
  // The parent keeps only the write end of the server's stdin and the read end of its output.
  stdinFd_ = stdinPipe[1];
  stdoutFd_ = stdoutPipe[0];
  if (child_ < 0) {
    ADD_FAILURE() << "fixture sites: fork failed: " << std::strerror(errno);
    // child_ is negative here, so Stop only closes the descriptors.
    Stop();
    return;
  }

  std::string seen;
  StartLines lines;
  // On failure, everything the server printed so far goes into the test failure.
  if (!ReadStartLines(stdoutFd_, options.tls, &lines, &seen)) {
    ADD_FAILURE() << "fixture sites did not start within 10 s (" << args[1] << "); its output:\n"
                  << seen;
    Stop();
    return;
  }
  // The ports are recorded only once every expected start line has been read.
  port_ = lines.port;
  tlsPort_ = lines.tlsPort;
  untrustedTlsPort_ = lines.untrustedTlsPort;
  caFile_ = lines.caFile;
  // From now on whatever the server prints (--verbose, a traceback) goes to the test's
  // stderr; reading it keeps the server from blocking on a full pipe.
  drain_ = std::thread([fd = stdoutFd_] {
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      [[maybe_unused]] const ssize_t ignored = ::write(2, buffer, static_cast<std::size_t>(count));
    }
  });
}

FixtureSites::~FixtureSites() { Stop(); }

void FixtureSites::Stop() {
  CloseFd(stdinFd_);
  if (child_ > 0) {
    ::kill(child_, SIGTERM);
    // The server gets up to 5 s after SIGTERM, checked every 10 ms, before SIGKILL and a blocking
    // wait. A waitpid error other than EINTR also ends the wait, because then there is no child
    // left to wait for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool reaped = false;
    while (std::chrono::steady_clock::now() < deadline) {
      const pid_t done = ::waitpid(child_, nullptr, WNOHANG);
      if (done == child_ || (done < 0 && errno != EINTR)) {
        reaped = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
      ::kill(child_, SIGKILL);
      while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    child_ = -1;
  }
  // The join comes after the server is gone, so the drain thread has reached end of file. The
  // descriptor is closed only after the join, so the thread never reads a closed or reused
  // descriptor.
  if (drain_.joinable()) drain_.join();
  CloseFd(stdoutFd_);
  // With port_ at 0, a later Control reports that the server is not running instead of connecting.
  port_ = 0;
  tlsPort_ = 0;
  untrustedTlsPort_ = 0;
  caFile_.clear();
}

std::string FixtureSites::Url(std::string_view path) const {
  return ProxyUrl() + std::string(path);
}

std::string FixtureSites::TlsUrl(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(tlsPort_) + std::string(path);
}

std::string FixtureSites::UntrustedTlsUrl(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(untrustedTlsPort_) + std::string(path);
}

// Plain HTTP on the main port. It serves as the base of Url and as the proxy address in
// UseAsHttpProxy.
std::string FixtureSites::ProxyUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Any failure adds a test failure and returns false. On success, body gets everything after the
// blank line that ends the response head.
bool FixtureSites::Control(std::string_view method, std::string_view target, std::string* body) {
  const std::string what = std::string(method) + " " + std::string(target);
  if (port_ <= 0) {
    ADD_FAILURE() << "fixture sites: not running, cannot " << what;
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ADD_FAILURE() << "fixture sites: socket failed: " << std::strerror(errno);
    return false;
  }
  // These time-outs make a stuck server end the send or recv with an error, instead of hanging the
  // test.
  timeval timeout{kControlTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (sent) {
    const std::string request = what + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    std::size_t done = 0;
    while (sent && done < request.size()) {
      // MSG_NOSIGNAL makes a peer that has closed give an error instead of a SIGPIPE that would
      // end the test process.
      const ssize_t count = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
      if (count < 0 && errno == EINTR) continue;
      sent = count > 0;
      if (sent) done += static_cast<std::size_t>(count);
    }
  }
  if (sent) {
    char buffer[65536];
    // The request asked for Connection: close, so the response runs to end of file and
    // Content-Length is never read.
    for (;;) {
      const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      response.append(buffer, static_cast<std::size_t>(count));
    }
  }
  ::close(fd);
  const std::size_t headEnd = response.find("\r\n\r\n");
  // Only a response that starts with "HTTP/1.1 200 " and has a complete head counts. At most 200
  // bytes of the answer go into the failure message.
  if (!sent || headEnd == std::string::npos || response.rfind("HTTP/1.1 200 ", 0) != 0) {
    ADD_FAILURE() << "fixture sites: " << what << " failed; answer: " << response.substr(0, 200);
    return false;
  }
  *body = response.substr(headEnd + 4);
  return true;
}

std::vector<RecordedRequest> FixtureSites::Requests() {
  std::string data;
  std::vector<RecordedRequest> records;
  // Returns an empty list when the control call fails or the records are malformed.
  if (!Control("GET", "/__fixture/requests", &data)) return records;
  if (!ParseRecordedRequests(data, &records)) {
    ADD_FAILURE() << "fixture sites: malformed request records (" << data.size() << " bytes)";
    records.clear();
  }
  return records;
}

std::vector<std::string> FixtureSites::Targets() {
  std::vector<std::string> targets;
  for (const RecordedRequest& request : Requests()) targets.push_back(request.Target());
  return targets;
}

void FixtureSites::Reset() {
  std::string ignored;
  Control("POST", "/__fixture/reset", &ignored);
}

// A negative hits or delayMs leaves that parameter out of the query. For example, SetMode(1,
// "slow", 3, 300) sends "/__fixture/mode?site=1&mode=slow&hits=3&delay_ms=300".
void FixtureSites::SetMode(int site, std::string_view mode, int hits, int delayMs) {
  std::string target =
      "/__fixture/mode?site=" + std::to_string(site) + "&mode=" + std::string(mode);
  if (hits >= 0) target += "&hits=" + std::to_string(hits);
  if (delayMs >= 0) target += "&delay_ms=" + std::to_string(delayMs);
  std::string ignored;
  Control("POST", target, &ignored);
}

void FixtureSites::AddHostAlias(std::string_view host, int site) {
  std::string ignored;
  Control("POST", "/__fixture/alias?host=" + std::string(host) + "&site=" + std::to_string(site),
          &ignored);
}

std::vector<SiteConcurrency> FixtureSites::Concurrency() {
  std::string data;
  std::vector<SiteConcurrency> sites;
  if (!Control("GET", "/__fixture/concurrency", &data)) return sites;
  std::istringstream lines(data);
  // Reads three whitespace-separated fields per site and stops at the first set that fails to
  // parse. A reply that gives no sites at all counts as malformed.
  for (SiteConcurrency site; lines >> site.site >> site.requests >> site.detailPages;) {
    sites.push_back(site);
  }
  if (sites.empty()) ADD_FAILURE() << "fixture sites: malformed concurrency answer: " << data;
  return sites;
}

// The text before the first space, or the whole line when it has no space.
std::string RecordedRequest::Method() const { return requestLine.substr(0, requestLine.find(' ')); }

// The text between the first and the last space: "GET /x HTTP/1.1" gives "/x". A line with fewer
// than two spaces gives an empty string.
std::string RecordedRequest::Target() const {
  const auto first = requestLine.find(' ');
  const auto last = requestLine.rfind(' ');
  if (first == std::string::npos || last <= first) return {};
  return requestLine.substr(first + 1, last - first - 1);
}

// This changes the environment of the whole test process and of every child it starts after this.
// Removing no_proxy and NO_PROXY keeps any host from going around the proxy.
void FixtureSites::UseAsHttpProxy() const {
  setenv("http_proxy", ProxyUrl().c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
}

}  // namespace trawler::test
