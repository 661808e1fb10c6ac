// What the tests of every folder share: temporary directories, running a program with
// its output captured, programs in the background stopped by their own process id,
// printers made by kuv's data maker, starting kuv and waiting for its "ready", and small
// file helpers.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "journal/lines.h"

namespace testsupport {

namespace fs = std::filesystem;

// The build's deliverables (build/bin), where the tools run from.
fs::path binDir();
// build/bin/<name>.
std::string tool(std::string_view name);

// A fresh directory under /tmp (short paths: gpg's and kuv's sockets must fit sun_path),
// removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(std::string_view tag = "vamor");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string readFile(const fs::path& path);  // empty when it cannot be read
bool writeFile(const fs::path& path, std::string_view data);
using journal::splitLines;

struct RunOptions {
  RunOptions() = default;
  explicit RunOptions(std::string dir, std::vector<std::string> extraEnv = {})
      : cwd(std::move(dir)), env(std::move(extraEnv)) {}

  std::string cwd;  // empty: the test's own
  // NAME=value entries added to (or replacing) the environment; a bare NAME removes it.
  std::vector<std::string> env;
  int stdinFd = -1;     // -1: /dev/null
  std::string program;  // the file run, when argv[0] is to be another name
  // run() kills (SIGKILL) a program still running after this long, so that a hung one
  // fails its test instead of stalling the suite; 0 waits for ever.
  int timeoutMs = 0;
};

struct RunResult {
  int status = -1;  // exit status, -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out, err;
  // The exit status, or 128 + the signal, as a shell reports it.
  int shellStatus() const { return signal ? 128 + signal : status; }
};

// Runs argv to its end (argv[0] a path, or a name searched in PATH), standard output and
// error captured apart.
RunResult run(const std::vector<std::string>& argv, const RunOptions& opts = {});

// Runs argv in dir, its output captured.
RunResult runIn(const fs::path& dir, const std::vector<std::string>& argv);

// Runs `first | second` through a real pipe, both with opts (first's standard input and
// program name as run() takes them, its standard error the test's). Second's output is
// captured as run() captures it; *firstStatus gets first's status as shellStatus() gives it.
RunResult runPipeline(const std::vector<std::string>& first, const std::vector<std::string>& second,
                      const RunOptions& opts, int* firstStatus);

// A program in the background, its standard output read line by line from a pipe (its
// standard error stays the test's), stopped by its own process id.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const RunOptions& opts = {});
  ~Process();  // SIGTERM and a wait, if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The next line of its output, waiting up to ms; false at its end or when time is up.
  bool nextLine(std::string* line, int ms);
  // Reads lines until one equals want (true), or the output ends or ms pass (false).
  bool waitFor(std::string_view want, int ms = 20000);
  // Lines printed from now on, waiting up to ms for the first one.
  std::vector<std::string> drain(int ms);
  // Every line read so far.
  const std::vector<std::string>& lines() const { return lines_; }
  // Sends sig, then waits for the end; the exit status, -1 when it did not exit normally.
  int stop(int sig = SIGTERM);
  // Waits for the end (the rest of the output joins lines()); as stop.
  int wait();
  // The signal that ended it after stop() or wait(), 0 when it exited.
  int endSignal() const { return endSignal_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int endSignal_ = 0;
  std::string buf_;
  std::vector<std::string> lines_;
};

// A printer made by kuv's data maker: its data directory and its signed journals.
struct Printer {
  fs::path dir;
  std::string dkp;                 // as make-printer printed it
  std::vector<fs::path> journals;  // ej/*.ej by name: day 1, 2, ...
  fs::path eprom() const { return dir / "eprom.bin"; }
};

// Runs `kuv make-printer dir options...` (e.g. {"--days", "3", "--seed", "11"}). When it
// fails, the test fails with what kuv printed, and the printer has no journals.
Printer makePrinter(const fs::path& dir, const std::vector<std::string>& options);

// Starts build/bin/kuv with args (e.g. {"serve", dir}) with its pipe socket in pipeDir,
// and waits for its "ready". nullptr, with what it printed in *why, when it did not get so far.
std::unique_ptr<Process> startKuv(const std::vector<std::string>& args, const fs::path& pipeDir,
                                  std::string* why = nullptr);

}  // namespace testsupport
