// Test support: a program run as a child process, with its stdout as a pipe that the test
// reads as it comes (line by line, with a deadline) or stops reading, and its stderr
// collected.
//
// The child gets /dev/null as stdin and the test's environment with the changes asked for.
// Its stdout is a pipe (or a file, or closed); its stderr a pipe drained on Wait(). A child
// still running when the object goes is killed (SIGKILL) and reaped.
//
// Thread-safety: one object belongs to one thread.
#ifndef TRAWLER_TESTS_SUPPORT_CHILD_PROCESS_H_
#define TRAWLER_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trawler::test {

struct ChildOptions {
  // "NAME=value" sets NAME in the child, "NAME" alone removes it.
  std::vector<std::string> environment = {};
  // Where stdout goes: "" a pipe the test reads, "-" closed, else a file opened for writing
  // ("/dev/full").
  std::string stdoutPath = "";
};

struct ChildResult {
  bool ended = false;  // false: still running at the guard, then killed
  bool signalled = false;
  int code = -1;    // the exit code when it ended normally
  std::string out;  // what was left on the stdout pipe (not what ReadLine took)
  std::string err;
  std::int64_t peakBytes = 0;  // the child's peak resident set (from wait4)
  double seconds = 0;          // from the start to the end (or the kill)
};

class ChildProcess {
 public:
  // Starts `program` with `args`; started() is false (and a test failure reported) when
  // that failed.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }

  // The next line of stdout (without its line end) when it comes within `within`; nullopt
  // when it does not, or stdout ends first.
  std::optional<std::string> ReadLine(std::chrono::milliseconds within);
  // Closes the test's end of the stdout pipe: the child's next write meets a closed pipe.
  void CloseStdout();
  // True while the child has not ended.
  [[nodiscard]] bool Running();
  // Reads the rest of stdout and stderr and waits for the end, at most `guard`; past it the
  // child is killed and `ended` is false.
  ChildResult Wait(std::chrono::milliseconds guard);

 private:
  // Reaps the child (waiting when `wait`); true once it is reaped.
  bool Reap(bool wait);

  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point start_;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  std::string pending_;  // stdout read but not yet handed out as a line
  bool reaped_ = false;
  int status_ = 0;
  std::int64_t peakBytes_ = 0;
  std::chrono::steady_clock::time_point end_;
};

// The trawler-cli binary of this build.
[[nodiscard]] std::string TrawlerCliPath();

}  // namespace trawler::test

#endif  // TRAWLER_TESTS_SUPPORT_CHILD_PROCESS_H_
