/*
 * Adapts testsupport to the downloader's tests and implements a scripted printer on a Unix
 * seqpacket socket. A test constructs a ScriptedPrinter, runs the download binary against it and
 * then checks the result and the recorded commands. The printer answers from its own thread, so
 * the handler runs beside the test's thread; a mutex guards the command list and the connection
 * count is atomic.
 */
#include "download/tests/helpers.h"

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

#include "testsupport/testsupport.h"

std::string readFile(const std::string& path) {
  return testsupport::readFile(path);
}

void writeFile(const std::string& path, const std::string& data) {
  testsupport::writeFile(path, data);
}

bool fileExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

RunResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                     const RunOptions& opts) {
  std::vector<std::string> argv = {exe};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::RunOptions o(opts.cwd, opts.env);
  o.stdinFd = opts.stdinFd;
  o.timeoutMs = 60000;
  testsupport::RunResult t = testsupport::run(argv, o);
  // A negative status without a signal counts as a failed start and throws. A child ended by a
  // signal passes, and shellStatus turns it into 128 + signal.
  if (t.status < 0 && t.signal == 0) throw std::runtime_error("posix_spawn " + exe);
  RunResult r;
  r.status = t.shellStatus();
  r.out = std::move(t.out);
  r.err = std::move(t.err);
  return r;
}

bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the clock, so it runs at least once, even with a timeout of 0.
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
  // bind fails on a path that exists, so a leftover socket file has to go first.
  unlink(path_.c_str());
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 4) != 0 || pipe2(stopPipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("scripted printer socket " + path_);
  // Started last, because serve() uses the listening socket and the stop pipe without checking
  // them.
  thread_ = std::thread([this] { serve(); });
}

ScriptedPrinter::~ScriptedPrinter() {
  (void)!write(stopPipe_[1], "x", 1);
  // The byte wakes the poll in serve(). The descriptors are closed only after the join, so the
  // thread cannot poll a closed or reused number.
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
    // A connected client takes the listener's slot, so one client is served at a time and others
    // wait in the backlog.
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
      // Recorded before the reply goes out, so whoever has seen the reply also finds the command.
      // The lock ends before the handler runs.
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(command);
    }
    std::string reply = handler_(command);
    // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would end the
    // test process.
    send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
  if (client >= 0) close(client);
}

std::string hexUpper(const std::string& bytes) {
  std::string out;
  char buf[3];
  // unsigned char prevents sign extension: byte 0xE1 prints as E1, where a negative int would
  // print as FFFFFFE1 and be cut to FF.
  for (unsigned char c : bytes) {
    snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}
