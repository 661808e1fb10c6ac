// A kuv process under test: started with its standard output on a pipe, ready when it
// prints "ready", stopped by its own process id.
#pragma once

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

class Peer : public testsupport::Process {
 public:
  Peer(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
      : Process(kuvArgv(args), testsupport::RunOptions("", extraEnv)) {}

  bool waitReady() { return waitFor("ready"); }

  // The value of the first announced line "key: value".
  std::string announced(const std::string& key) const {
    for (const auto& l : lines())
      if (l.rfind(key + ": ", 0) == 0) return l.substr(key.size() + 2);
    return "";
  }

 private:
  static std::vector<std::string> kuvArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {testsupport::tool("kuv")};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};
