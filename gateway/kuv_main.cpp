// kuv: the gateway service and the simulated printer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "gateway/kuvcommands.h"
#include "vamor_version.h"

namespace {

// The first inserted text is followed directly by the serve line and the second by the relay line,
// so each must bring its own final newline unless it is empty.
void usage() {
  printf(
      "usage: %s       kuv serve DIR [--pipe NAME] [--tcp PORT] [printer faults]\n%s"
      "       kuv relay PORT [--speed N] [--pipe NAME] [--tcp PORT]\n"
      "       kuv --version\n",
      kuv::kMakeUsage, kuv::kSerialUsage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 1;
  }
  std::string_view cmd = argv[1];
  if (cmd == "--version") {
    printf("kuv (vamor) %s\n", VAMOR_VERSION);
    return 0;
  }
  // Skipping two arguments drops the program name and the sub-command, so argv[0] is the command's
  // first real argument.
  if (cmd == "make-printer") return kuv::cmdMakePrinter(argc - 2, argv + 2);
  if (cmd == "serve") return kuv::cmdServe(argc - 2, argv + 2);
  if (cmd == "serial") return kuv::cmdSerial(argc - 2, argv + 2);
  if (cmd == "relay") return kuv::cmdRelay(argc - 2, argv + 2);
  usage();
  return 1;
}
