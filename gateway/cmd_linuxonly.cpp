// The commands kuv has only on Linux. The printer maker needs OpenSSL, which the Windows
// build has not; the serial printer sits on a pseudo-terminal. A printer directory made on
// Linux serves as it stands.
#include <cstdio>

#include "gateway/kuvcommands.h"

namespace kuv {

const char* const kMakeUsage =
    "kuv make-printer: not in this build (make the printer with the Linux kuv and\n"
    "                         copy its directory)\n";
const char* const kSerialUsage =
    "       kuv serial: not in this build (Linux: a pseudo-terminal or tty line)\n"
    "         printer faults: --no-gzip  --no-d64  --fail-journal N  --corrupt-journal N\n"
    "                         --die-after-chunks K\n";

int cmdMakePrinter(int, char**) {
  printf("kuv make-printer: not in this build; make the printer with the Linux kuv\n");
  return 1;
}

int cmdSerial(int, char**) {
  printf("kuv serial: not in this build; it runs on Linux\n");
  return 1;
}

}  // namespace kuv
