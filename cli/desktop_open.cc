#include "cli/desktop_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "cli/errno_text.h"
#include "text/text_ops.h"

namespace trawler {

bool OpenableAddress(std::string_view address) {
  const Text lower = ToLowerAscii(address.substr(0, 8));
  return lower.starts_with("magnet:") || lower.starts_with("http://") ||
         lower.starts_with("https://");
}

Result<> OpenWithDesktop(std::string_view address) {
  std::string program = "xdg-open";
  std::string argument(address);
  std::array<char*, 3> argv = {program.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed == ENOENT) return Fail("xdg-open was not found on PATH");
  if (failed != 0) return Fail("xdg-open could not be run: " + ErrnoText(failed));
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Fail("waiting for xdg-open failed: " + ErrnoText(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) {
    return Fail("xdg-open exited with status " + std::to_string(WEXITSTATUS(status)));
  }
  return Fail("xdg-open ended by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace trawler
