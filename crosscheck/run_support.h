// Running the tools as processes in scratch directories, on printers made by the data
// maker: what the cross-check's process tests share.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"  // for the tests that run a pipeline of their own
#include "testsupport/testsupport.h"

namespace run_support {

namespace fs = std::filesystem;

inline const std::string kBin = VAMOR_BIN_DIR;

using testsupport::readFile;
inline std::string slurp(const fs::path& path) {
  return testsupport::readFile(path);
}

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

struct Result {
  std::string out, err;
  int status = -1;
};

// Runs argv in `dir`, standard output and error captured apart.
inline Result runIn(const fs::path& dir, std::vector<const char*> argv) {
  testsupport::RunResult t = testsupport::run(std::vector<std::string>(argv.begin(), argv.end()),
                                              testsupport::RunOptions(dir.string()));
  return {std::move(t.out), std::move(t.err), t.status};
}

using TempDir = testsupport::TempDir;

using testsupport::makePrinter;
using testsupport::Printer;

}  // namespace run_support
