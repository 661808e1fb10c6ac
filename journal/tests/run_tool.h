// Runs a built tool as its own process for tests: argument vector, optional working
// directory, standard output and error captured (testsupport::run).
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace run_tool {

struct Output {
  int status = -1;  // exit status, -1 when the tool did not exit normally
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
  return testsupport::readFile(p);
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Runs argv[0] (a path) to its end; scratch is where the test keeps its files.
inline Output run(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
                  const std::string& cwd = "") {
  (void)scratch;
  testsupport::RunResult r = testsupport::run(argv, testsupport::RunOptions(cwd));
  return {r.status, std::move(r.out), std::move(r.err)};
}

}  // namespace run_tool
