// trawler-cli's entry: see cli/cli_app.h.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_app.h"
#include "web/transport.h"

namespace {

// Puts /dev/null on each of the descriptors 0-2 that is closed, so that no socket or file
// the program opens later lands there (and a "hit" goes into a request). Returns the error
// that writes to stdout report: EBADF when it was closed, else 0.
int GuardStandardDescriptors() {
  int stdoutError = 0;
  // fcntl and open are declared variadic by POSIX; they have no fixed-argument form.
  // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg)
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) stdoutError = EBADF;
    // The lowest free descriptor: this one, since those below it are open by now.
    if (::open("/dev/null", O_RDWR) != fd) std::_Exit(trawler::kExitOutputFailed);
  }
  // NOLINTEND(cppcoreguidelines-pro-type-vararg)
  return stdoutError;
}

// True when the environment variable `name` is set and not empty.
bool Set(const char* name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read at start, before any thread.
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// True when this program runs from the build tree's bin/, where the source tree's tools
// are at hand; false when installed (or copied) anywhere else.
bool InBuildTree() {
  std::array<char, 4096> path{};
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return false;
  const std::string_view exe(path.data(), static_cast<std::size_t>(length));
  const std::string_view dir = exe.substr(0, exe.rfind('/'));
  return dir == TRAWLER_BUILD_BIN_DIR;
}

// The width of the terminal on stdout: its window size, else COLUMNS, else 80.
std::size_t TerminalColumns() {
  winsize size{};
  // ioctl is variadic by POSIX's declaration.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
  if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read at start, before any thread.
  if (const char* columns = std::getenv("COLUMNS")) {
    std::size_t value = 0;
    const std::string_view text(columns);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && value > 0) return value;
  }
  return 80;
}

// One line from stdin, read byte by byte (nothing beyond the line is taken from the
// terminal), without its line end; nullopt at the end of input before any byte.
std::optional<std::string> ReadLineFromStdin() {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(0, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int stdoutError = GuardStandardDescriptors();
  // Also ignores SIGPIPE, so a reader that has gone shows as EPIPE from write().
  trawler::InitTransport();
  trawler::FdChannel out(1, stdoutError);
  trawler::FdChannel err(2);
  trawler::CliEnvironment environment;
  // Read before any thread starts, and nothing in the program writes the environment.
  // NOLINTBEGIN(concurrency-mt-unsafe)
  if (const char* hosts = std::getenv("TRAWLER_HOSTS")) environment.hosts = hosts;
  if (const char* noColor = std::getenv("NO_COLOR")) environment.noColor = noColor;
  environment.desktop.wayland = Set("WAYLAND_DISPLAY");
  environment.desktop.x11 = Set("DISPLAY");
  environment.hints.httpProxyLower = Set("http_proxy");
  environment.hints.httpProxyUpper = Set("HTTP_PROXY");
  // NOLINTEND(concurrency-mt-unsafe)
  environment.hints.inBuildTree = InBuildTree();
  environment.stderrIsTerminal = ::isatty(2) == 1;
  environment.stdoutIsTerminal = ::isatty(1) == 1 && stdoutError == 0;
  environment.stdinIsTerminal = ::isatty(0) == 1;
  environment.terminalColumns = TerminalColumns();
  environment.readLine = ReadLineFromStdin;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int code = trawler::RunCli(args, out, err, environment);
  // Searches may still be running on their threads (the output's reader went away): end
  // without running static destructors under their feet. Nothing is buffered.
  std::_Exit(code);
}
