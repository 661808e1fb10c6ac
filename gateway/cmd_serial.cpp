// kuv serial: the simulated printer on a serial line (a pseudo-terminal or a tty), speaking
// the frame protocol itself, with the line's faults.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gateway/frameside.h"
#include "gateway/kuvcommands.h"
#include "gateway/simprinter.h"
#include "platform/clock.h"
#include "platform/pseudoterm.h"
#include "platform/serialport.h"
#include "platform/stopsignal.h"

namespace kuv {

const char* const kSerialUsage =
    "       kuv serial DIR (--pty | --tty DEV) [--baud N] [--no-crc] [--trace] [line faults]\n"
    "                 [printer faults]\n"
    "         line faults: --silent  --nak K  --busy K  --bad-crc once|always\n"
    "                      --lose-etx once|always\n"
    "         printer faults: --no-gzip  --no-d64  --fail-journal N  --corrupt-journal N\n"
    "                         --die-after-chunks K\n";

namespace {

// Refuses a null v, which the option loop passes when the option comes last, and then leaves *f as
// it was.
bool parseFault(const char* v, Fault* f) {
  if (v && !strcmp(v, "once"))
    *f = Fault::once;
  else if (v && !strcmp(v, "always"))
    *f = Fault::always;
  else
    return false;
  return true;
}

// Writes out at about the line rate when one is set: ten bit times per byte.
int pacedWrite(int fd, const std::string& out, int baud) {
  // Without --baud everything goes out at once.
  if (baud <= 0) return platform::ptyWrite(fd, out.data(), out.size());
  // At 9600 baud a chunk is 9 bytes and the sleep after it 9 ms. Below 1000 baud the quotient is
  // 0, so single bytes go out, at 50 baud one every 200 ms.
  size_t chunk = static_cast<size_t>(baud / 1000 > 0 ? baud / 1000 : 1);  // about 10 ms each
  for (size_t at = 0; at < out.size(); at += chunk) {
    size_t n = std::min(chunk, out.size() - at);
    if (platform::ptyWrite(fd, out.data() + at, n) != 0) return -1;
    platform::sleepMs(static_cast<unsigned>(n * 10000 / static_cast<size_t>(baud)));
  }
  return 0;
}

}  // namespace

// Parses the options, opens the line, then loops until the stop descriptor or a failed read or
// write ends it. Bytes from the line go into FrameSide, which works on the SimPrinter, and what
// feed returns goes back to the line. The result is 0 after a stop and 1 after an error.
int cmdSerial(int argc, char** argv) {
  FramePlan plan;
  PrinterFaults faults;
  const char* dir = nullptr;
  const char* tty = nullptr;
  bool pty = false, trace = false;
  long baud = 0;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    long n = 0;
    bool ok = true, bad = false;
    // faultOption moves i onto its own value; a keeps the option's name for the message below.
    if (faultOption(argc, argv, &i, &faults, &bad)) {
      ok = !bad;
    } else if (a == "--pty") {
      pty = true;
    } else if (a == "--trace") {
      trace = true;
    } else if (a == "--no-crc") {
      plan.checksum = false;
    } else if (a == "--silent") {
      plan.silent = true;
    } else if (a == "--tty") {
      // i is moved on even when the value is missing, but ok is then false and the function
      // returns before i is used again.
      ok = v != nullptr;
      tty = v;
      ++i;
    } else if (a == "--baud") {
      ok = parseInt(v, 50, 4000000, &baud);
      ++i;
    } else if (a == "--nak" || a == "--busy") {
      ok = parseInt(v, 0, 1000000, &n);
      (a == "--nak" ? plan.nak : plan.busy) = static_cast<int>(n);
      ++i;
    } else if (a == "--bad-crc" || a == "--lose-etx") {
      ok = parseFault(v, a == "--bad-crc" ? &plan.badCrc : &plan.loseEnd);
      ++i;
    } else if (a[0] == '-' || dir) {
      printf("kuv serial: unexpected argument %s\n", a.c_str());
      return 1;
    } else {
      dir = argv[i];
    }
    if (!ok) {
      printf("kuv serial: bad value for %s\n", a.c_str());
      return 1;
    }
  }
  // The last test holds when both kinds of line were asked for or neither, so exactly one gets
  // past it.
  if (!dir || !isPrinterDir(dir) || pty == (tty != nullptr)) {
    printf(
        "usage: kuv serial DIR (--pty | --tty DEV) [--baud N] [--no-crc] [--trace] [--silent]\n"
        "       [--nak K] [--busy K] [--bad-crc once|always] [--lose-etx once|always]\n"
        "       [printer faults]\n"
        "%s",
        kPrinterFaults);
    return 1;
  }
  int stop = platform::stopSignalFd();
  int fd = -1;
  if (pty) {
    char slave[256];
    fd = platform::ptyOpenMaster(slave, sizeof slave);
    if (fd < 0) {
      perror("kuv: pseudo-terminal");
      return 1;
    }
    printf("pty: %s\n", slave);
  } else {
    char path[4096];
    // Gives DEV the form in which kuv relay takes its port, such as com:/dev/ttyUSB0.
    std::string name = std::string("com:") + tty;
    platform::SerialMode mode{static_cast<int>(baud), 'N', 8, 1};
    if (platform::serialDevicePath(name, path, sizeof path) != 0 ||
        (fd = platform::serialOpen(path)) < 0 || platform::serialSetup(fd, mode) != 0) {
      // perror comes before the close, which could change errno. fd is negative here unless
      // serialSetup was the step that failed.
      perror(tty);
      if (fd >= 0) platform::serialClose(fd);
      return 1;
    }
    printf("tty: %s\n", path);
  }
  printf("ready\n");
  // stdout into a pipe is buffered in blocks; without the flush a program waiting for the line's
  // name or for "ready" would not see them yet.
  fflush(stdout);

  SimPrinter printer(dir, faults);
  FrameSide side(&printer, plan);
  std::vector<std::string> events;
  if (trace) side.setTrace(&events);
  int rc = 0;
  for (;;) {
    int fds[3] = {stop, fd, -1};
    // The result is used as an index into fds: 0 is the stop descriptor, 1 the line. Other results
    // just start the next round.
    int ready = platform::waitReadable(fds, 100);
    if (ready == 0) break;
    if (ready != 1) continue;
    char buf[4096];
    long n =
        pty ? platform::ptyRead(fd, buf, sizeof buf) : platform::serialRead(fd, buf, sizeof buf);
    if (n < 0) {
      perror("kuv: read");
      rc = 1;
      break;
    }
    // A line that reports readable but yields nothing would keep the loop spinning without this
    // pause.
    if (n == 0) {
      platform::sleepMs(20);  // no host on the line yet
      continue;
    }
    std::string out = side.feed(std::string_view(buf, static_cast<size_t>(n)));
    // Stands before the write, so the answer during which the printer died does not reach the
    // host.
    dieIfTold(printer, faults);
    for (const auto& e : events) printf("%s\n", e.c_str());
    if (!events.empty()) fflush(stdout);
    // With --trace, side keeps a pointer to this vector; lines left in it would be printed again
    // in the next round.
    events.clear();
    // --baud paces a pseudo-terminal and a tty alike, and ptyWrite inside pacedWrite serves both.
    if (!out.empty() && pacedWrite(fd, out, static_cast<int>(baud)) != 0) {
      perror("kuv: write");
      rc = 1;
      break;
    }
  }
  printf("stopped\n");
  fflush(stdout);
  if (pty)
    close(fd);
  else
    platform::serialClose(fd);
  return rc;
}

}  // namespace kuv
