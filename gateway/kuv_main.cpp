// kuv: the gateway service and the simulated printer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "gateway/kuvcommands.h"
#include "vamor_version.h"

namespace {

void usage() {
  printf(
      "usage: kuv make-printer DIR [--days N] [--seed S] [--tamper K] [--z-label-cp1250 K]\n"
      "                                [--start-date YYYY-MM-DD]\n"
      "       kuv make-printer DIR --extend N [--tamper K] [--z-label-cp1250 K]\n"
      "       kuv serve DIR [--pipe NAME] [--tcp PORT] [printer faults]\n"
      "       kuv serial DIR (--pty | --tty DEV) [--baud N] [--no-crc] [--trace] [line faults]\n"
      "                 [printer faults]\n"
      "         line faults: --silent  --nak K  --busy K  --bad-crc once|always\n"
      "                      --lose-etx once|always\n"
      "         printer faults: --no-gzip  --no-d64  --fail-journal N  --corrupt-journal N\n"
      "                         --die-after-chunks K\n"
      "       kuv relay PORT [--speed N] [--pipe NAME] [--tcp PORT]\n"
      "       kuv --version\n");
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
  if (cmd == "make-printer") return kuv::cmdMakePrinter(argc - 2, argv + 2);
  if (cmd == "serve") return kuv::cmdServe(argc - 2, argv + 2);
  if (cmd == "serial") return kuv::cmdSerial(argc - 2, argv + 2);
  if (cmd == "relay") return kuv::cmdRelay(argc - 2, argv + 2);
  usage();
  return 1;
}
