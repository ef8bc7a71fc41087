// Benchmark support: the fixture sites (tools/fixture_sites.py) as a child process, and
// its control calls.
//
// Start() runs the server on a free port of 127.0.0.1 and reads the port it names; the
// destructor stops it (its stdin is a pipe whose end makes it stop, and SIGTERM). Control()
// sends one request to a control endpoint over a plain socket, never through the code being
// measured.
//
// Thread-safety: one object belongs to one thread.
#ifndef TRAWLER_BENCH_BENCH_FIXTURE_H_
#define TRAWLER_BENCH_BENCH_FIXTURE_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace trawler::bench {

class FixtureProcess {
 public:
  FixtureProcess() = default;
  FixtureProcess(const FixtureProcess&) = delete;
  FixtureProcess& operator=(const FixtureProcess&) = delete;

  // Starts the server; false when it did not come up.
  bool Start() {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const std::string script = std::string(TRAWLER_SOURCE_DIR) + "/tools/fixture_sites.py";
    std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                               nullptr};
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    stdin_ = toChild[1];
    if (rc != 0) return false;
    FILE* out = fdopen(fromChild[0], "r");
    char line[128] = {};
    const bool read = out != nullptr && std::fgets(line, sizeof line, out) != nullptr;
    if (out != nullptr) std::fclose(out);
    return read && std::sscanf(line, "PORT %d", &port_) == 1;
  }

  ~FixtureProcess() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  int port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // POSTs to a control endpoint ("/__fixture/mode?site=1&mode=slow"); true on a 200 answer.
  bool Control(std::string_view target) const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const std::string request = "POST " + std::string(target) +
                                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                                  "Connection: close\r\n\r\n";
      if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
        char buffer[512];
        for (ssize_t count; (count = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
          answer.append(buffer, static_cast<std::size_t>(count));
        }
      }
    }
    close(fd);
    return answer.rfind("HTTP/1.1 200 ", 0) == 0;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace trawler::bench

#endif  // TRAWLER_BENCH_BENCH_FIXTURE_H_
