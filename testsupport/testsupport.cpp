/*
 * Runs programs for tests and collects their exit status and output. Launches pass through spawn
 * and endings through reap: run keeps output in scratch files and waits for the end, while Process
 * reads a live program's standard output line by line through a pipe. makePrinter and startKuv
 * build on these two. Pipes and output files are opened close-on-exec, so a child holds only the
 * ends copied to it and end of file arrives once the real writers close.
 */
#include "testsupport/testsupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

extern char** environ;

namespace testsupport {

namespace {

// The environment of the test with the entries of `extra` added or replacing their names.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  // An entry of extra without '=' removes that variable: "HOME" drops the inherited HOME and is
  // itself not added.
  std::vector<std::string> env;
  auto name = [](const std::string& e) { return e.substr(0, e.find('=')); };
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || name(x) == name(entry);
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& x : extra)
    if (x.find('=') != std::string::npos) env.push_back(x);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  // The pointers refer into v, so v must outlive them and stay unchanged; the null added last ends
  // the list, as exec expects.
  for (std::string& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Spawns argv with standard input from opts (or /dev/null) and output to outFd and errFd
// (-1: the test's own). The process id, or -1.
pid_t spawn(std::vector<std::string> argv, const RunOptions& opts, int outFd, int errFd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());
  if (opts.stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, opts.stdinFd, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
  std::vector<std::string> env = environment(opts.env);
  std::vector<char*> envp = pointers(env);
  std::vector<char*> args = pointers(argv);
  pid_t pid = -1;
  // A set program changes only the file that is run; the child still sees argv[0] as given.
  const char* program = opts.program.empty() ? args[0] : opts.program.c_str();
  int rc = posix_spawnp(&pid, program, &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Waits for pid (killing it after timeoutMs, if not 0); its exit status, or -1 with
// *signal set when a signal ended it.
int reap(pid_t pid, int* signal, int timeoutMs = 0) {
  int st = 0;
  *signal = 0;
  if (timeoutMs > 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pid_t got;
    while ((got = waitpid(pid, &st, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      usleep(2000);
    if (got == pid) {
      if (WIFSIGNALED(st)) *signal = WTERMSIG(st);
      return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // The blocking wait below still has to collect the killed process; it then reports -1 with
    // signal 9.
    kill(pid, SIGKILL);
  }
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFSIGNALED(st)) *signal = WTERMSIG(st);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

fs::path binDir() {
  return VAMOR_BIN_DIR;
}

std::string tool(std::string_view name) {
  return (binDir() / name).string();
}

TempDir::TempDir(std::string_view tag) {
  std::string tmpl = "/tmp/" + std::string(tag) + "-XXXXXX";
  // mkdtemp writes the unique name over the X characters; if it fails, path_ stays empty and the
  // destructor removes nothing.
  if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool writeFile(const fs::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out.flush());
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& opts) {
  RunResult r;
  // Output goes through files: a program that fills a pipe while the test waits would hang.
  TempDir scratch("run");
  fs::path outPath = scratch / "stdout", errPath = scratch / "stderr";
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t pid = out >= 0 && err >= 0 ? spawn(argv, opts, out, err) : -1;
  if (out >= 0) close(out);
  if (err >= 0) close(err);
  if (pid < 0) return r;
  r.status = reap(pid, &r.signal, opts.timeoutMs);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

RunResult runIn(const fs::path& dir, const std::vector<std::string>& argv) {
  return run(argv, RunOptions(dir.string()));
}

// The first program runs beside the second, joined by a pipe; of their standard outputs only the
// second's is captured. If the first cannot be started, *firstStatus stays -1.
RunResult runPipeline(const std::vector<std::string>& first, const std::vector<std::string>& second,
                      const RunOptions& opts, int* firstStatus) {
  *firstStatus = -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = spawn(first, opts, fds[1], -1);
  // While the test held this end open, the second program would never see end of file.
  close(fds[1]);
  RunOptions secondOpts = opts;
  secondOpts.stdinFd = fds[0];
  secondOpts.program.clear();
  RunResult r = pid > 0 ? run(second, secondOpts) : RunResult{};
  // Closed before the wait, so a first program that is still writing gets a broken pipe and does
  // not block for ever.
  close(fds[0]);
  if (pid > 0) {
    int signal = 0;
    // An end by signal is reported the shell's way: SIGPIPE, 13, gives 141.
    int status = reap(pid, &signal, opts.timeoutMs);
    *firstStatus = signal ? 128 + signal : status;
  }
  return r;
}

Process::Process(const std::vector<std::string>& argv, const RunOptions& opts) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = spawn(argv, opts, fds[1], -1);
  close(fds[1]);
  out_ = fds[0];
}

Process::~Process() {
  if (pid_ > 0) stop();
  if (out_ >= 0) close(out_);
}

bool Process::nextLine(std::string* line, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Buffered text is used up before the pipe is read, so one read that brings two lines serves
    // two calls. Text without a newline stays in buf_ and is not returned, even at end of file.
    size_t nl = buf_.find('\n');
    if (nl != std::string::npos) {
      *line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      lines_.push_back(*line);
      return true;
    }
    // The deadline covers the whole call, so short reads do not extend the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char b[1024];
    ssize_t n = read(out_, b, sizeof b);
    if (n <= 0) return false;
    buf_.append(b, static_cast<size_t>(n));
  }
}

bool Process::waitFor(std::string_view want, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (std::string line;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 || !nextLine(&line, static_cast<int>(left))) return false;
    // The whole line has to match; lines passed over are used up but remain in lines_.
    if (line == want) return true;
  }
}

std::vector<std::string> Process::drain(int ms) {
  // The first line may take ms, later ones 50 ms each, so a pause that long ends the collection.
  std::vector<std::string> got;
  std::string line;
  while (nextLine(&line, got.empty() ? ms : 50)) got.push_back(line);
  return got;
}

int Process::stop(int sig) {
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  return wait();
}

int Process::wait() {
  if (pid_ <= 0) return -1;
  int status = reap(pid_, &endSignal_);
  // Clearing pid_ keeps a second stop or wait from touching a process id the system may have
  // reused.
  pid_ = -1;
  std::string line;
  // Reads what the program left in the pipe, so that lines_ holds it too.
  while (nextLine(&line, 1000)) {
  }
  return status;
}

Printer makePrinter(const fs::path& dir, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {tool("kuv"), "make-printer", dir.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  const RunResult made = run(argv);
  Printer p{dir, {}, {}};
  std::error_code ec;
  if (made.status == 0) {
    for (const std::string& line : splitLines(made.out))
      if (line.starts_with("DKP: ")) p.dkp = line.substr(5);
    for (const auto& e : fs::directory_iterator(dir / "ej", ec))
      if (e.path().extension() == ".ej") p.journals.push_back(e.path());
    // Directory order is unspecified; sorting by path makes it repeatable.
    std::sort(p.journals.begin(), p.journals.end());
  }
  // A failed tool run also lands here, as journals is then empty; ADD_FAILURE marks the test as
  // failed but lets it go on.
  if (p.journals.empty())
    ADD_FAILURE() << "kuv make-printer " << dir << ": " << made.out << made.err;
  return p;
}

std::unique_ptr<Process> startKuv(const std::vector<std::string>& args, const fs::path& pipeDir,
                                  std::string* why) {
  std::vector<std::string> argv = {tool("kuv")};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions opts;
  opts.env = {"VAMOR_PIPE_DIR=" + pipeDir.string()};
  auto kuv = std::make_unique<Process>(argv, opts);
  if (kuv->started() && kuv->waitFor("ready")) return kuv;
  if (why) {
    why->clear();
    for (const std::string& l : kuv->lines()) *why += l + "\n";
  }
  // Returning drops kuv, whose destructor stops the process if it was started.
  return nullptr;
}

}  // namespace testsupport
