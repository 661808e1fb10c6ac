// kuv serve and kuv relay: the text service in front of the simulated printer or of a real
// one on a serial port.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway/kuvcommands.h"
#include "gateway/service.h"
#include "gateway/simprinter.h"
#include "vamorctl/vamorctl.h"

namespace kuv {

const char* const kPrinterFaults =
    "  printer faults: --no-gzip  --no-d64  --fail-journal N  --corrupt-journal N\n"
    "                  --die-after-chunks K\n";

void dieIfTold(const SimPrinter& printer, const PrinterFaults& faults) {
  // _Exit leaves at once, without destructors or atexit handlers, much as a crash would. Status 3
  // differs from the 1 that bad options give.
  if (!printer.dead()) return;
  fprintf(stderr, "kuv: dying after %ld journal read chunks (--die-after-chunks)\n",
          faults.dieAfterChunks);
  std::_Exit(3);
}

namespace {

// Answers from the simulated printer. The faults are kept here as well because dieIfTold needs the
// chunk count for its message.
class SimBackend : public Backend {
 public:
  SimBackend(const char* dir, const PrinterFaults& faults)
      : printer_(dir, faults), faults_(faults) {}
  std::string answer(std::string_view command) override {
    std::string a = printer_.answer(command);
    // The check comes before the return, so the answer that reached the limit is not delivered.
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
  // Uses the line that cmdRelay opened; the library call takes no handle, so this backend belongs
  // between vamorOpen and vamorClose. A command that is too long is answered with RC=19 and does
  // not reach the printer.
  std::string answer(std::string_view command) override {
    if (command.size() > VAMOR_COMMAND_LEN) return "RC=19";
    // vamorCommand2 takes a C string, and a string_view need not end in a NUL.
    std::string cmd(command);
    vamorCommand2(&record_, cmd.c_str());
    // The text is copied into the returned string, so the next command may overwrite the record.
    return record_.text;
  }

 private:
  AnswerRecord record_{};
};

}  // namespace

// Only eprom.bin is tried, for reading; ej/ is not looked at.
bool isPrinterDir(const char* path) {
  FILE* f = fopen((std::string(path) + "/eprom.bin").c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
}

// Returns true when argv[*i] is a printer fault, even if its value is bad; *bad tells that. *i
// moves onto the value when there is one. Switches and foreign options leave *bad alone, so the
// caller has to clear it first.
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

int cmdServe(int argc, char** argv) {
  ServeOptions opt;
  PrinterFaults faults;
  const char* dir = nullptr;
  for (int i = 0; i < argc; ++i) {
    bool bad = false;
    // Kept for the message, because reading an option may move i onto its value.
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
  if (!dir || !isPrinterDir(dir)) {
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

// Opens the serial port, serves text commands on it and closes it again, whatever serve returned.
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
      // argv[++i] is reached only when a value follows. Without the option speed stays 0 and goes
      // to vamorOpen like that.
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
  // A port that cannot be opened ends the command here, before any client is served.
  if (!vamorOpen(port, static_cast<int>(speed))) {
    printf("kuv relay: cannot open %s\n", port);
    return 1;
  }
  RelayBackend backend;
  int rc = serve(opt, &backend, stdout);
  vamorClose();
  return rc;
}

}  // namespace kuv
