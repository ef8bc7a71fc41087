// trawler-cli's entry: see cli/cli_app.h.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
  const int stdoutError = GuardStandardDescriptors();
  // Also ignores SIGPIPE, so a reader that has gone shows as EPIPE from write().
  trawler::InitTransport();
  trawler::FdChannel out(1, stdoutError);
  trawler::FdChannel err(2);
  trawler::CliEnvironment environment;
  // Read before any thread starts, and nothing in the program writes the environment.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  if (const char* hosts = std::getenv("TRAWLER_HOSTS")) environment.hosts = hosts;
  environment.stderrIsTerminal = ::isatty(2) == 1;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int code = trawler::RunCli(args, out, err, environment);
  // Searches may still be running on their threads (the output's reader went away): end
  // without running static destructors under their feet. Nothing is buffered.
  std::_Exit(code);
}
