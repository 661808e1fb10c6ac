// The gateway's text service: one command per pipe message or TCP line, one answer
// back, one client at a time, until SIGTERM.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kuv {

struct ServeOptions {
  std::string pipeName = "//./pipe/vamor";  // pipe name, or a socket path as it stands
  bool pipe = true;
  int tcpPort = -1;  // -1: no TCP; 0: any free port (printed)
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string answer(std::string_view command) = 0;
};

// Runs until a stop signal; prints "pipe: PATH", "tcp: HOST:PORT" and "ready" to
// announce. Returns 0 after an orderly stop, 1 when the service could not start.
int serve(const ServeOptions& opt, Backend* backend, FILE* announce);

// Reads the service options (--pipe NAME, --tcp PORT, --no-pipe) at argv[*i]; false
// when argv[*i] is not one of them. *bad is set for a known option with a bad value.
bool serveOption(int argc, char** argv, int* i, ServeOptions* opt, bool* bad);

}  // namespace kuv
