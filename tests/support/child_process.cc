/*
 * Runs a program as a forked child and gives the test its output as it arrives. The constructor
 * sets pid_, start_ and the two read descriptors. ReadLine keeps partial stdout in pending_, and
 * Wait hands that text over first as the start of its out. Reap is the only caller of wait4 and
 * records end_, status_ and peak memory there. Running, Wait and the destructor all go through
 * Reap, and reaped_ keeps the child from being waited for twice.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/support.h"

namespace trawler::test {
namespace {

using Clock = std::chrono::steady_clock;

// The result is clamped at zero, so poll gets a timeout of 0 once the deadline has passed and
// returns at once.
int MillisLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Leaves fd at -1 either way, so a second call, or a later check of fd >= 0, sees it as closed.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is there on `fd` into `into`; false at its end (or an error).
bool ReadSome(int fd, std::string& into) {
  // Loops only to retry a read cut short by EINTR, so each call does at most one read of up to 64
  // KiB. A return of 0 bytes (end of file) or an error gives false.
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(count));
    return true;
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildOptions& options) {
  // argv[0] is both the child's name and the path given to execv, so it must be a path: nothing
  // searches PATH. The char pointers point into argvStorage, which must outlive execv.
  std::vector<std::string> argvStorage = {program};
  argvStorage.insert(argvStorage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvStorage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // With a stdoutPath no stdout pipe is made, and outPipe stays {-1, -1}. Every pipe end closes on
  // exec, so the program keeps only the copies placed on 1 and 2.
  if ((options.stdoutPath.empty() && ::pipe2(outPipe, O_CLOEXEC) != 0) ||
      ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed: " << std::strerror(errno);
    return;
  }
  // Taken before fork, so result.seconds includes the child's start-up.
  start_ = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    // From here on this is the child. Exit code 126 means the stdout file could not be opened and
    // 127 means execv failed; the test sees either one as result.code.
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    if (options.stdoutPath.empty()) {
      ::dup2(outPipe[1], 1);
    } else if (options.stdoutPath == "-") {
      ::close(1);
    } else {
      const int out = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0) ::_exit(126);
      ::dup2(out, 1);
    }
    ::dup2(errPipe[1], 2);
    // Applied after fork, so the test process's own environment stays unchanged.
    for (const std::string& change : options.environment) {
      const std::size_t equals = change.find('=');
      if (equals == std::string::npos) {
        ::unsetenv(change.c_str());
      } else {
        ::setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
      }
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent drops its write ends, so its reads reach end of file once the child closes its
  // copies.
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  ::close(errPipe[1]);
  stdoutFd_ = outPipe[0];
  stderrFd_ = errPipe[0];
  if (child < 0) {
    ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    CloseFd(stdoutFd_);
    CloseFd(stderrFd_);
    return;
  }
  // pid_ is set only on success; otherwise started() is false and Reap, Wait and the destructor do
  // nothing.
  pid_ = child;
}

bool ChildProcess::Reap(bool wait) {
  if (pid_ <= 0 || reaped_) return reaped_;
  rusage usage{};
  pid_t done = -1;
  do {
    // With WNOHANG, a return of 0 means the child is still running and leaves reaped_ false.
    done = ::wait4(pid_, &status_, wait ? 0 : WNOHANG, &usage);
  } while (done < 0 && errno == EINTR);
  if (done == pid_) {
    reaped_ = true;
    end_ = Clock::now();
    // For example, 2048 KiB gives 2097152 bytes.
    peakBytes_ = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;  // ru_maxrss is KiB
  }
  return reaped_;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  CloseFd(stdoutFd_);
  CloseFd(stderrFd_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  for (;;) {
    // Lines already buffered come out first, even after stdout has ended or the deadline has
    // passed.
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (stdoutFd_ < 0) return std::nullopt;
    pollfd entry{stdoutFd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, MillisLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    // At end of output the descriptor is closed. A tail with no '\n' stays in pending_ and is
    // returned later by Wait.
    if (!ReadSome(stdoutFd_, pending_)) {
      CloseFd(stdoutFd_);
      return std::nullopt;
    }
  }
}

void ChildProcess::CloseStdout() { CloseFd(stdoutFd_); }

bool ChildProcess::Running() { return pid_ > 0 && !Reap(false); }

ChildResult ChildProcess::Wait(std::chrono::milliseconds guard) {
  ChildResult result;
  if (pid_ <= 0) return result;
  result.out = pending_;
  pending_.clear();
  const auto deadline = Clock::now() + guard;
  // Both pipes are read to their end, so a child that writes much never blocks on them.
  while ((stdoutFd_ >= 0 || stderrFd_ >= 0) && MillisLeft(deadline) > 0) {
    pollfd entries[2] = {{stdoutFd_, POLLIN, 0}, {stderrFd_, POLLIN, 0}};
    // poll waits at most 100 ms, so the deadline is checked again. A descriptor that is already
    // closed (-1) is ignored by poll and never sets revents.
    const int ready = ::poll(entries, 2, std::min(MillisLeft(deadline), 100));
    if (ready < 0 && errno != EINTR) break;
    if (entries[0].revents != 0 && !ReadSome(stdoutFd_, result.out)) CloseFd(stdoutFd_);
    if (entries[1].revents != 0 && !ReadSome(stderrFd_, result.err)) CloseFd(stderrFd_);
  }
  while (Running() && MillisLeft(deadline) > 0) ::usleep(10'000);
  result.ended = !Running();
  if (!result.ended) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  result.peakBytes = peakBytes_;
  // If the child was killed, Reap(true) has just set end_ at the kill.
  result.seconds = std::chrono::duration<double>(end_ - start_).count();
  if (!result.ended) return result;
  result.signalled = WIFSIGNALED(status_);
  // A child ended by a signal keeps code -1.
  result.code = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  return result;
}

std::string TrawlerCliPath() { return std::string(kBinaryDir) + "/bin/trawler-cli"; }

}  // namespace trawler::test
