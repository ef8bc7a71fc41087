#include "cli/desktop_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include "text/errno_text.h"
#include "text/text_ops.h"

namespace trawler {
namespace {

// Closes a pipe end when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Runs `args` (the program first, found on PATH) without a shell and waits for it. With
// `input`, the child reads it from a pipe, and its stdout and stderr go to /dev/null (a
// clipboard tool stays behind to serve the selection: it must not hold our output open);
// without, it reads /dev/null and writes to our stderr. Returns empty when it exited with
// status 0, else why not.
std::string RunTool(std::vector<std::string> args, const std::optional<std::string_view>& input) {
  const std::string& program = args.front();
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Fd readEnd;
  Fd writeEnd;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return program + " could not be run: " + ErrnoText(errno);
    }
    readEnd.fd = ends[0];
    writeEnd.fd = ends[1];
    posix_spawn_file_actions_adddup2(&actions, readEnd.fd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  }
  pid_t child = 0;
  const int failed = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed == ENOENT) return program + " was not found on PATH";
  if (failed != 0) return program + " could not be run: " + ErrnoText(failed);
  readEnd.Close();
  if (input) {
    // SIGPIPE is ignored: a tool that does not read ends the writing with EPIPE.
    for (std::string_view rest = *input; !rest.empty();) {
      const ssize_t written = ::write(writeEnd.fd, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    writeEnd.Close();
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return "waiting for " + program + " failed: " + ErrnoText(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) {
    return program + " exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return program + " ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

bool OpenableAddress(std::string_view address) {
  const Text lower = ToLowerAscii(address.substr(0, 8));
  return lower.starts_with("magnet:") || lower.starts_with("http://") ||
         lower.starts_with("https://");
}

Result<> OpenWithDesktop(std::string_view address) {
  if (std::string why = RunTool({"xdg-open", std::string(address)}, std::nullopt); !why.empty()) {
    return Fail(std::move(why));
  }
  return {};
}

Result<> CopyToClipboard(std::string_view text, const DesktopSession& session, std::string& tool) {
  std::string why;
  if (session.wayland) {
    tool = "wl-copy";
    why = RunTool({tool}, text);
  } else if (session.x11) {
    tool = "xclip";
    why = RunTool({tool, "-selection", "clipboard"}, text);
  } else {
    tool.clear();
    why = "no desktop session to copy to (neither WAYLAND_DISPLAY nor DISPLAY is set)";
  }
  if (!why.empty()) return Fail(std::move(why));
  return {};
}

}  // namespace trawler
