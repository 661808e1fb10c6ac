// Running programs from tests: argument vectors, captured output, private temp dirs.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace testutil {

struct Result {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
};

// Runs argv[0] (searched in PATH) with standard output captured; extraEnv entries are
// "NAME=value" lines added to the environment.
inline Result run(const std::vector<std::string>& argv,
                  const std::vector<std::string>& extraEnv = {}, const std::string& cwd = "") {
  testsupport::RunResult r = testsupport::run(argv, testsupport::RunOptions(cwd, extraEnv));
  std::cerr << r.err;  // what the program says on standard error stays in the test's log
  return {r.status, std::move(r.out)};
}

using testsupport::readFile;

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

inline const std::string kuvPath = testsupport::tool("kuv");

}  // namespace testutil
