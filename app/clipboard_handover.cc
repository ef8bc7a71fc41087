#include "app/clipboard_handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <array>
#include <atomic>
#include <cerrno>
#include <string>

#include "app/x11_requests.h"

namespace trawler {
namespace {

// Descriptors the program keeps for the keeper: its end of the keeper's stdin (a socket pair,
// so that a keeper that went away gives an error, never SIGPIPE), and the memory file with
// the text. -1 while there is none.
std::atomic<int> keeperPipe{-1};
int textFile = -1;
// Whether the program owns the clipboard with the text in textFile.
std::atomic<bool> ownsKeptText{false};

// Closes every descriptor from `first` on. Only async-signal-safe calls: it runs in a child
// of a process with threads, before exec.
void CloseFrom(int first, int limit) {
  if (close_range(static_cast<unsigned int>(first), ~0U, 0) == 0) return;
  for (int fd = first; fd < limit; ++fd) close(fd);
}

// Replaces the text in textFile; false when it cannot be written whole.
bool KeepText(const QByteArray& utf8) {
  if (textFile < 0) textFile = memfd_create("trawler-clipboard", MFD_CLOEXEC);
  if (textFile < 0 || ftruncate(textFile, 0) != 0) return false;
  qsizetype done = 0;
  while (done < utf8.size()) {
    const ssize_t wrote = pwrite(textFile, utf8.constData() + done,
                                 static_cast<std::size_t>(utf8.size() - done), done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += wrote;
  }
  return true;
}

// Whether the keeper started earlier still holds its end.
bool KeeperRuns() {
  const int pipeEnd = keeperPipe.load();
  if (pipeEnd < 0) return false;
  pollfd end{pipeEnd, POLLOUT, 0};
  return poll(&end, 1, 0) >= 0 && (end.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

// Starts the keeper, detached: in a session of its own, a child of init rather than of the
// program (the child in between ends at once and is reaped here), with one end of a socket
// pair as its stdin, /dev/null as stdout and stderr, the text file as descriptor 3 and
// nothing else.
bool StartKeeper(const std::string& path, std::uint32_t owner) {
  std::array<int, 2> pipeEnds{};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds.data()) != 0) return false;
  // open() and fcntl() are declared with C varargs; these are their only forms.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  // Copies above the descriptors the child sets up, so that no dup2 there overwrites another
  // source.
  const std::array<int, 3> sources{pipeEnds[0], devNull, textFile};
  std::array<int, 3> high{-1, -1, -1};
  for (std::size_t i = 0; i < high.size(); ++i) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
    high[i] = sources[i] < 0 ? -1 : fcntl(sources[i], F_DUPFD_CLOEXEC, 10);
  }
  close(pipeEnds[0]);
  if (devNull >= 0) close(devNull);
  rlimit files{};
  const int limit = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536
                        ? static_cast<int>(files.rlim_cur)
                        : 65536;
  // execve takes the arguments as mutable strings: copies, made before the fork.
  std::string programText = path;
  std::string ownerText = std::to_string(owner);
  const std::array<char*, 3> argv{programText.data(), ownerText.data(), nullptr};

  pid_t child = -1;
  if (high[0] >= 0 && high[1] >= 0 && high[2] >= 0) child = fork();
  if (child == 0) {
    setsid();
    const pid_t keeper = fork();
    if (keeper != 0) _exit(keeper < 0 ? 1 : 0);
    if (dup2(high[0], 0) < 0 || dup2(high[1], 1) < 0 || dup2(high[1], 2) < 0 ||
        dup2(high[2], 3) < 0) {
      _exit(127);
    }
    CloseFrom(4, limit);
    execve(path.c_str(), argv.data(), environ);
    _exit(127);
  }
  for (int fd : high) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    close(pipeEnds[1]);
    return false;
  }
  keeperPipe.store(pipeEnds[1]);
  return true;
}

void OnClipboardChanged(QClipboard& clipboard, const std::string& keeperPath) {
  if (!clipboard.ownsClipboard()) {
    ownsKeptText.store(false);
    return;
  }
  ownsKeptText.store(false);
  if (!KeepText(clipboard.text(QClipboard::Clipboard).toUtf8())) return;
  if (!KeeperRuns()) {
    if (const int stale = keeperPipe.exchange(-1); stale >= 0) close(stale);
    // The window through which the program owns the clipboard, asked now that it does.
    if (!StartKeeper(keeperPath, ClipboardOwner())) return;
  }
  ownsKeptText.store(true);
}

}  // namespace

std::string ClipboardKeeperPath() {
  const QDir programDir(QCoreApplication::applicationDirPath());
  return QDir::cleanPath(programDir.absoluteFilePath(
                             QStringLiteral("../libexec/trawler/trawler-clipboard-keeper")))
      .toStdString();
}

bool WatchClipboard(QClipboard& clipboard, const std::string& keeperPath) {
  if (qGuiApp->nativeInterface<QNativeInterface::QX11Application>() == nullptr) return false;
  if (access(keeperPath.c_str(), X_OK) != 0) return false;
  QObject::connect(&clipboard, &QClipboard::changed, &clipboard,
                   [&clipboard, keeperPath](QClipboard::Mode mode) {
                     if (mode == QClipboard::Clipboard) OnClipboardChanged(clipboard, keeperPath);
                   });
  return true;
}

void HandOverClipboard() {
  const int pipeEnd = keeperPipe.exchange(-1);
  if (pipeEnd < 0) return;
  // The descriptor is left to the end of the process, which closes it: that, without the
  // byte, tells the keeper to end. Sending never blocks and never raises SIGPIPE.
  if (ownsKeptText.load()) {
    const char word = 't';
    while (send(pipeEnd, &word, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace trawler
