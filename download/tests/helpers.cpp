#include "helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testsupport.h"

extern char** environ;

TempDir::TempDir() : dir_("dltest") {
  if (dir_.path().empty()) throw std::runtime_error("mkdtemp");
  path = dir_.str();
}

TempDir::~TempDir() = default;

std::string readFile(const std::string& path) {
  return testsupport::readFile(path);
}

void writeFile(const std::string& path, const std::string& data) {
  testsupport::writeFile(path, data);
}

bool fileExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

namespace {

struct SpawnArgs {
  std::vector<std::string> env;
  std::vector<char*> argv, envp;
  posix_spawn_file_actions_t fa;

  SpawnArgs(const std::string& exe, const std::vector<std::string>& args, const RunOptions& opts,
            const std::string& outPath, const std::string& errPath) {
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      bool replaced = false;
      for (const auto& o : opts.env)
        if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) replaced = true;
      if (!replaced) env.push_back(entry);
    }
    for (const auto& o : opts.env) env.push_back(o);
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_init(&fa);
    if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());
    if (opts.stdinFd >= 0)
      posix_spawn_file_actions_adddup2(&fa, opts.stdinFd, 0);
    else
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  ~SpawnArgs() { posix_spawn_file_actions_destroy(&fa); }

  pid_t spawn(const std::string& exe) {
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("posix_spawn " + exe);
    return pid;
  }
};

int exitStatus(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace

RunResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                     const RunOptions& opts) {
  std::vector<std::string> argv = {exe};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::RunOptions o(opts.cwd, opts.env);
  o.stdinFd = opts.stdinFd;
  o.timeoutMs = 60000;
  testsupport::RunResult t = testsupport::run(argv, o);
  if (t.status < 0 && t.signal == 0) throw std::runtime_error("posix_spawn " + exe);
  RunResult r;
  r.status = t.shellStatus();
  r.out = std::move(t.out);
  r.err = std::move(t.err);
  return r;
}

void Background::start(const std::string& exe, const std::vector<std::string>& args,
                       const RunOptions& opts, const std::string& out) {
  outPath = out;
  pid = SpawnArgs(exe, args, opts, out, out + ".err").spawn(exe);
}

bool Background::running() {
  int wstatus;
  if (pid <= 0) return false;
  if (waitpid(pid, &wstatus, WNOHANG) == 0) return true;
  pid = -1;  // reaped: never signal a pid that may have been reused
  return false;
}

void Background::stop() {
  kill(SIGTERM);
}

int Background::kill(int sig) {
  if (pid <= 0) return -1;
  ::kill(pid, sig);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  pid = -1;
  return exitStatus(wstatus);
}

bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(5000);
  }
  return true;
}

RunResult runDownload(const std::vector<std::string>& args, const RunOptions& opts) {
  return runProgram(VAMOR_BIN_DIR "/download", args, opts);
}

ScriptedPrinter::ScriptedPrinter(const std::string& socketPath, Handler handler)
    : path_(socketPath), handler_(std::move(handler)) {
  listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  unlink(path_.c_str());
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 4) != 0 || pipe2(stopPipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("scripted printer socket " + path_);
  thread_ = std::thread([this] { serve(); });
}

ScriptedPrinter::~ScriptedPrinter() {
  (void)!write(stopPipe_[1], "x", 1);
  thread_.join();
  close(listenFd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
  unlink(path_.c_str());
}

std::vector<std::string> ScriptedPrinter::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void ScriptedPrinter::serve() {
  int client = -1;
  for (;;) {
    pollfd p[2] = {{stopPipe_[0], POLLIN, 0}, {client >= 0 ? client : listenFd_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[0].revents) break;
    if (client < 0) {
      client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) ++connections_;
      continue;
    }
    char buf[4096];
    ssize_t n = recv(client, buf, sizeof buf, 0);
    if (n <= 0) {
      close(client);
      client = -1;
      continue;
    }
    std::string command(buf, static_cast<size_t>(n));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(command);
    }
    std::string reply = handler_(command);
    send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
  if (client >= 0) close(client);
}

std::string hexUpper(const std::string& bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}
