#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway/frameside.h"
#include "gateway/kuvcommands.h"
#include "gateway/service.h"
#include "gateway/simprinter.h"
#include "platform/clock.h"
#include "platform/pseudoterm.h"
#include "platform/serialport.h"
#include "platform/stopsignal.h"
#include "vamorctl/vamorctl.h"

namespace kuv {
namespace {

const char* const kPrinterFaults =
    "  printer faults: --no-gzip  --no-d64  --fail-journal N  --corrupt-journal N\n"
    "                  --die-after-chunks K\n";

// A printer told to die goes as a crash would: no answer, no goodbye, the link gone.
void dieIfTold(const SimPrinter& printer, const PrinterFaults& faults) {
  if (!printer.dead()) return;
  fprintf(stderr, "kuv: dying after %ld journal read chunks (--die-after-chunks)\n",
          faults.dieAfterChunks);
  std::_Exit(3);
}

class SimBackend : public Backend {
 public:
  SimBackend(const char* dir, const PrinterFaults& faults)
      : printer_(dir, faults), faults_(faults) {}
  std::string answer(std::string_view command) override {
    std::string a = printer_.answer(command);
    dieIfTold(printer_, faults_);
    return a;
  }

 private:
  SimPrinter printer_;
  PrinterFaults faults_;
};

// Each text command goes to the real printer as one framed command.
class RelayBackend : public Backend {
 public:
  std::string answer(std::string_view command) override {
    if (command.size() > VAMOR_COMMAND_LEN) return "RC=19";
    std::string cmd(command);
    vamorCommand2(&record_, cmd.c_str());
    return record_.text;
  }

 private:
  AnswerRecord record_{};
};

bool isDir(const char* path) {
  FILE* f = fopen((std::string(path) + "/eprom.bin").c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
}

bool parseFault(const char* v, Fault* f) {
  if (v && !strcmp(v, "once"))
    *f = Fault::once;
  else if (v && !strcmp(v, "always"))
    *f = Fault::always;
  else
    return false;
  return true;
}

// The printer's fault switches at argv[*i], the same for every link; false when argv[*i]
// is none of them. *bad is set for a known switch with a bad value.
bool faultOption(int argc, char** argv, int* i, PrinterFaults* f, bool* bad) {
  std::string a = argv[*i];
  if (a == "--no-gzip" || a == "--no-d64") {
    (a == "--no-gzip" ? f->noGzip : f->noD64) = true;
    return true;
  }
  long v = 0;
  if (a == "--fail-journal" || a == "--corrupt-journal") {
    *bad = !parseInt(*i + 1 < argc ? argv[++*i] : nullptr, 0, 9999, &v);
    (a == "--fail-journal" ? f->failJournal : f->corruptJournal) = static_cast<int>(v);
    return true;
  }
  if (a == "--die-after-chunks") {
    *bad = !parseInt(*i + 1 < argc ? argv[++*i] : nullptr, 0, 100000000, &v);
    f->dieAfterChunks = v;
    return true;
  }
  return false;
}

// Writes out at about the line rate when one is set: ten bit times per byte.
int pacedWrite(int fd, const std::string& out, int baud) {
  if (baud <= 0) return platform::ptyWrite(fd, out.data(), out.size());
  size_t chunk = static_cast<size_t>(baud / 1000 > 0 ? baud / 1000 : 1);  // about 10 ms each
  for (size_t at = 0; at < out.size(); at += chunk) {
    size_t n = std::min(chunk, out.size() - at);
    if (platform::ptyWrite(fd, out.data() + at, n) != 0) return -1;
    platform::sleepMs(static_cast<unsigned>(n * 10000 / static_cast<size_t>(baud)));
  }
  return 0;
}

}  // namespace

int cmdServe(int argc, char** argv) {
  ServeOptions opt;
  PrinterFaults faults;
  const char* dir = nullptr;
  for (int i = 0; i < argc; ++i) {
    bool bad = false;
    const char* name = argv[i];
    if (serveOption(argc, argv, &i, &opt, &bad) || faultOption(argc, argv, &i, &faults, &bad)) {
      if (bad) {
        printf("kuv serve: bad value for %s\n", name);
        return 1;
      }
    } else if (argv[i][0] == '-' || dir) {
      printf("kuv serve: unexpected argument %s\n", argv[i]);
      return 1;
    } else {
      dir = argv[i];
    }
  }
  if (!dir || !isDir(dir)) {
    printf(
        "usage: kuv serve DIR [--pipe NAME] [--tcp PORT] [--no-pipe] [printer faults]\n"
        "  DIR holds eprom.bin and ej/ (see kuv make-printer)\n"
        "%s",
        kPrinterFaults);
    return 1;
  }
  SimBackend backend(dir, faults);
  return serve(opt, &backend, stdout);
}

int cmdRelay(int argc, char** argv) {
  ServeOptions opt;
  const char* port = nullptr;
  long speed = 0;
  for (int i = 0; i < argc; ++i) {
    bool bad = false;
    if (serveOption(argc, argv, &i, &opt, &bad)) {
      if (bad) {
        printf("kuv relay: bad value for %s\n", argv[i - 1]);
        return 1;
      }
    } else if (!strcmp(argv[i], "--speed")) {
      if (i + 1 >= argc || !parseInt(argv[++i], 0, 4000000, &speed)) {
        printf("kuv relay: bad value for --speed\n");
        return 1;
      }
    } else if (argv[i][0] == '-' || port) {
      printf("kuv relay: unexpected argument %s\n", argv[i]);
      return 1;
    } else {
      port = argv[i];
    }
  }
  // Only a serial line: relaying to a pipe or TCP peer could end at this gateway itself.
  if (!port || strncasecmp(port, "com", 3) != 0) {
    printf(
        "usage: kuv relay PORT [--speed N] [--pipe NAME] [--tcp PORT] [--no-pipe]\n"
        "  PORT is a serial port: COM1, COM1(9600,N,8,1), com:/dev/ttyUSB0\n");
    return 1;
  }
  if (!vamorOpen(port, static_cast<int>(speed))) {
    printf("kuv relay: cannot open %s\n", port);
    return 1;
  }
  RelayBackend backend;
  int rc = serve(opt, &backend, stdout);
  vamorClose();
  return rc;
}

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
  if (!dir || !isDir(dir) || pty == (tty != nullptr)) {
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
    std::string name = std::string("com:") + tty;
    platform::SerialMode mode{static_cast<int>(baud), 'N', 8, 1};
    if (platform::serialDevicePath(name, path, sizeof path) != 0 ||
        (fd = platform::serialOpen(path)) < 0 || platform::serialSetup(fd, mode) != 0) {
      perror(tty);
      if (fd >= 0) platform::serialClose(fd);
      return 1;
    }
    printf("tty: %s\n", path);
  }
  printf("ready\n");
  fflush(stdout);

  SimPrinter printer(dir, faults);
  FrameSide side(&printer, plan);
  std::vector<std::string> events;
  if (trace) side.setTrace(&events);
  int rc = 0;
  for (;;) {
    int fds[3] = {stop, fd, -1};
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
    if (n == 0) {
      platform::sleepMs(20);  // no host on the line yet
      continue;
    }
    std::string out = side.feed(std::string_view(buf, static_cast<size_t>(n)));
    dieIfTold(printer, faults);
    for (const auto& e : events) printf("%s\n", e.c_str());
    if (!events.empty()) fflush(stdout);
    events.clear();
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
