// A kuv process under test: started with its standard output on a pipe, ready when it
// prints "ready", stopped by its own process id.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testutil.h"

class Peer {
 public:
  Peer(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<std::string> argv = {testutil::kuvPath};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Peer() {
    if (pid_ > 0) stop();
    if (out_ >= 0) close(out_);
  }

  // Reads lines until one equals want (true) or the output ends or 20 s pass (false).
  bool waitFor(const std::string& want) {
    for (;;) {
      std::string line;
      if (!nextLine(&line, 20000)) return false;
      if (line == want) return true;
    }
  }
  bool waitReady() { return waitFor("ready"); }

  // The value of the first announced line "key: value".
  std::string announced(const std::string& key) const {
    for (const auto& l : lines_)
      if (l.rfind(key + ": ", 0) == 0) return l.substr(key.size() + 2);
    return "";
  }

  // Lines printed since the last call, waiting up to ms for the first one.
  std::vector<std::string> drain(int ms) {
    std::vector<std::string> got;
    std::string line;
    while (nextLine(&line, got.empty() ? ms : 50)) got.push_back(line);
    return got;
  }

  // SIGTERM, then the exit status (-1 when it did not exit normally).
  int stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    return wait();
  }
  // Waits for the exit (for runs that must fail at start); the rest of the output
  // joins lines().
  int wait() {
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    std::string line;
    while (nextLine(&line, 1000)) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  bool nextLine(std::string* line, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        *line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        lines_.push_back(*line);
        return true;
      }
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      char b[1024];
      ssize_t n = read(out_, b, sizeof b);
      if (n <= 0) return false;
      buf_.append(b, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_;
  std::vector<std::string> lines_;
};
