// The three links as a printer or peer drives them: the serial frame protocol (ACK, NAK,
// SYN, start and end bytes, checksums, lost answers), the gateway pipe's messages and the
// TCP peer's stream. The first input byte sets up the link, the rest is what the far side
// sends, one command after another.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/record_check.h"
#include "fuzz/scripted_line.h"
#include "vamorctl/vamorctl.h"

namespace {

constexpr size_t kChunks[4] = {1, 3, 64, 4096};
constexpr int kMaxCommands = 16;

std::string logDir;

// The log's files are named by weekday: comm.000 (Sunday) ... comm.006.
void removeLogs() {
  for (int day = 0; day < 7; ++day) {
    char name[32];
    snprintf(name, sizeof name, "/comm.%03d", day);
    unlink((logDir + name).c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/vamor-fuzz-link.XXXXXX";
  if (!mkdtemp(dir)) abort();
  logDir = dir;
  // The pipe link speaks only through a directory of this user that no one else writes.
  setenv("VAMOR_PIPE_DIR", dir, 1);
  atexit([] {
    removeLogs();
    rmdir(logDir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t setup = data[0];
  const int kind = setup & 3;  // serial, serial with speed search, pipe, TCP
  const size_t chunk = kChunks[(setup >> 2) & 3];
  const bool checksum = (setup & 0x10) == 0;
  const bool log = (setup & 0x20) != 0;
  const bool noEnd = (setup & 0x40) != 0;  // no end character: answers end at a zero byte
  scripted::load(data + 1, size - 1,
                 kind == 2 ? scripted::Delivery::Messages : scripted::Delivery::Stream, chunk);

  vamorSetCommParam(0x02, noEnd ? 0 : 0x03, checksum ? 1 : 0);
  static const char* const kPorts[4] = {"COM1(9600,N,8,1)", "com:/dev/ttyS0", "kuv:", "tcp:"};
  vamorOpen(kPorts[kind], kind == 1 ? 0 : 9600);
  if (log) vamorStartLogging((logDir + "/comm.log").c_str());

  static AnswerRecord rec;
  int states[VAMOR_STATES];
  for (int i = 0; i < kMaxCommands && !scripted::exhausted(); ++i) {
    switch (i % 4) {
      case 0:
        vamorGetStates2(&rec, states);
        break;
      case 1:
        vamorCommand(&rec, "EJLS=%d", i);
        break;
      case 2:
        vamorCommand2(&rec, "@@@");  // may lose its answer without failing
        break;
      default:
        vamorCommand2(&rec, "D64=2;4096");
        break;
    }
    fuzzcheck::checkRecord(rec);
  }
  vamorGetMSR();
  vamorClose();
  if (log) removeLogs();
  return 0;
}
