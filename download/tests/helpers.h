// What the downloader's tests add to testsupport: running download, and a scripted
// printer that answers on the gateway's pipe socket.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/testsupport.h"

using TempDir = testsupport::TempDir;

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
bool fileExists(const std::string& path);

// Bytes as upper-case hex digits, as the printer sends a memory block.
std::string hexUpper(const std::string& bytes);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;
  std::vector<std::string> env;  // NAME=value entries added to (or replacing) the environment
  int stdinFd = -1;              // -1: /dev/null
};

RunResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                     const RunOptions& opts);

// Polls cond every few milliseconds until it holds or the time is up.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 20000);

// Runs build/bin/download.
RunResult runDownload(const std::vector<std::string>& args, const RunOptions& opts);

// Answers each command text received on a seqpacket socket with the handler's text.
class ScriptedPrinter {
 public:
  using Handler = std::function<std::string(const std::string& command)>;
  ScriptedPrinter(const std::string& socketPath, Handler handler);
  ~ScriptedPrinter();
  std::vector<std::string> commands() const;
  int connections() const { return connections_; }

 private:
  void serve();
  std::string path_;
  Handler handler_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  std::thread thread_;
};
