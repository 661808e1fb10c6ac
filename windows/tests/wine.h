// The Windows build's programs (build-win/bin) run under Wine beside the Linux build's:
// each test gets a Wine prefix of its own, made from the one prepared for the suite, so
// that its COM ports and pipes are its own.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/testsupport.h"

namespace wintest {

namespace fs = std::filesystem;

// build-win/bin/<name>, the Windows deliverable.
std::string winTool(std::string_view name);

class Wine {
 public:
  // A prefix under dir, a copy of the suite's prepared one; its COM1, when com1 names a
  // Linux device (a pseudo-terminal's path), is that device.
  explicit Wine(const fs::path& dir, const std::string& com1 = "");
  ~Wine();
  Wine(const Wine&) = delete;
  Wine& operator=(const Wine&) = delete;

  // Runs a Windows program (argv[0] a path) to its end in cwd.
  testsupport::RunResult run(std::vector<std::string> argv, const std::string& cwd,
                             int timeoutMs = 120000) const;
  // Starts one in the background (its standard output read line by line).
  std::unique_ptr<testsupport::Process> start(std::vector<std::string> argv,
                                              const std::string& cwd) const;
  const fs::path& prefix() const { return prefix_; }

 private:
  std::vector<std::string> env() const;
  fs::path prefix_;
};

// The names a Windows DLL exports (its export table, read by MinGW's objdump).
std::set<std::string> dllExports(const std::string& path);

// A Windows console program's output with each CR LF as LF. Every LF of it must have
// come with its CR: *loneLf counts those that did not.
std::string unixLines(std::string_view text, int* loneLf);

// A file name of a case: "DKP" in it stands for the printer's DKP.
std::string withDkp(std::string name, const std::string& dkp);

// One download run by both builds with the same arguments.
struct DownloadCase {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> files;  // written into the working directory; "DKP" stands for the DKP
};

// Runs the Linux download (with linuxEnv added) and download.exe with link and the case's
// arguments, each in a new directory of its own: the same status, the same output with the
// console lines ending in CR LF, and each of the case's files the same, byte for byte.
void expectSameDownload(const Wine& wine, const std::string& link, const DownloadCase& c,
                        const std::string& dkp, const fs::path& linuxDir, const fs::path& winDir,
                        const std::vector<std::string>& linuxEnv = {});

}  // namespace wintest
