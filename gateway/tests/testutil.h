// Running programs from tests: argument vectors, captured output, private temp dirs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testutil {

struct Result {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
};

// Runs argv[0] (searched in PATH) with standard output captured; extraEnv entries are
// "NAME=value" lines added to the environment.
inline Result run(const std::vector<std::string>& argv,
                  const std::vector<std::string>& extraEnv = {}, const std::string& cwd = "") {
  Result r;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  for (const auto& e : extraEnv) envStore.push_back(e);
  std::vector<char*> env;
  for (auto& e : envStore) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> splitLines(const std::string& text, const char* sep = "\r\n") {
  std::vector<std::string> lines;
  size_t at = 0, len = std::char_traits<char>::length(sep);
  for (size_t nl; (nl = text.find(sep, at)) != std::string::npos; at = nl + len)
    lines.push_back(text.substr(at, nl - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// A fresh directory under /tmp (short paths: gpg's sockets must fit sun_path).
inline std::filesystem::path tempDir(const char* tag) {
  std::string tmpl = std::string("/tmp/kuv-") + tag + "-XXXXXX";
  char* d = mkdtemp(tmpl.data());
  return d ? std::filesystem::path(d) : std::filesystem::path();
}

inline const std::string kuvPath = std::string(VAMOR_BIN_DIR) + "/kuv";

}  // namespace testutil
