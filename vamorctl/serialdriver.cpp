// The serial driver: one process-wide tty, a 4096-byte receive buffer refilled by
// non-blocking reads, and the speed search.
#include <errno.h>
#include <stdio.h>

#include <array>
#include <cstring>

#include "platform/clock.h"
#include "platform/serialport.h"
#include "vamorctl/frame.h"
#include "vamorctl/internal.h"

namespace vamorctl::drv {
namespace {

constexpr std::array<int, 12> kSearchRates = {115200, 57600, 38400, 19200, 14400, 9600,
                                              4800,   2400,  1200,  600,   300,   110};
constexpr size_t kBufferSize = 4096;
constexpr size_t kDeviceMax = 256;

struct Port {
  int fd = -1;
  int speed = 0;
  bool speedSearchAllowed = false;
  std::array<unsigned char, kBufferSize> buffer{};
  size_t readPos = 0;
  size_t fillEnd = 0;
};

Port port;

void fill() {
  port.readPos = 0;
  port.fillEnd = 0;
  long got = platform::serialRead(port.fd, port.buffer.data(), port.buffer.size());
  if (got > 0) port.fillEnd = static_cast<size_t>(got);
}

// True when a byte is buffered; otherwise sleeps the poll interval.
bool buffered() {
  if (port.readPos >= port.fillEnd && port.fd >= 0) fill();
  if (port.readPos < port.fillEnd) return true;
  platform::sleepMs(2);
  return false;
}

}  // namespace

bool isOpen() {
  return port.fd >= 0;
}
int speed() {
  return port.speed;
}
int modemStatus() {
  return port.fd >= 0 ? platform::serialModemStatus(port.fd) : -1;
}

void sendByte(uint8_t b) {
  if (port.fd < 0) return;
  platform::serialWrite(port.fd, &b, 1);
  logRaw(Direction::Out, &b, 1);
}

void sendText(const char* text) {
  size_t n = strlen(text);
  if (port.fd < 0 || n == 0) return;
  platform::serialWrite(port.fd, text, n);
  logRaw(Direction::Out, text, n);
}

int readByte() {
  if (!buffered()) return -1;
  unsigned char b = port.buffer[port.readPos++];
  logRaw(Direction::In, &b, 1);
  return b;
}

int peekByte() {
  return buffered() ? port.buffer[port.readPos] : -1;
}

int readRun(char* dest, size_t max, uint8_t stop) {
  if (!buffered()) return -1;
  size_t n = 0;
  while (n < max && port.readPos + n < port.fillEnd && port.buffer[port.readPos + n] != stop) {
    ++n;
  }
  memcpy(dest, port.buffer.data() + port.readPos, n);
  logRaw(Direction::In, dest, n);
  port.readPos += n;
  return static_cast<int>(n);
}

void resetInput() {
  port.buffer.fill(0);
  port.readPos = 0;
  port.fillEnd = 0;
  // Only input: a DLE just sent must still reach the printer.
  if (port.fd >= 0) platform::serialPurgeInput(port.fd);
}

bool probe() {
  resetInput();
  sendByte(frame::DLE);
  platform::sleepMs(10);
  int b = readByte();
  return b == frame::ENQ || b == frame::SYN;
}

int speedSearch() {
  if (port.fd < 0) return 0;
  int saved = platform::serialSpeed(port.fd);
  for (int rate : kSearchRates) {
    // A rate the line refuses is not tried: the probe would run at the old rate.
    if (platform::serialSetSpeed(port.fd, rate) != 0) continue;
    if (probe()) {
      port.speed = rate;
      return rate;
    }
  }
  if (saved > 0) platform::serialSetSpeed(port.fd, saved);
  return 0;
}

bool takeSpeedSearchPermission() {
  bool allowed = port.speedSearchAllowed;
  port.speedSearchAllowed = false;
  return allowed;
}

int open(std::string_view name, int requested) {
  port.speed = requested;
  // The device is the text before the first parenthesis; the mode string sits inside.
  size_t cut = name.find_first_of("()");
  std::string_view device = name.substr(0, cut);
  std::string_view mode;
  if (cut != std::string_view::npos && name[cut] == '(') {
    mode = name.substr(cut + 1);
    mode = mode.substr(0, mode.find(')'));
  }
  port.readPos = 0;
  port.fillEnd = 0;

  int result = 0;
  char path[kDeviceMax];
  char built[32];
  platform::SerialMode sm{};
  if (mode.empty()) {
    snprintf(built, sizeof built, "%d,N,8,1", requested);
    mode = built;
  }
  if (port.fd >= 0) close();
  // A name that maps to no device fails as a missing one would.
  long openError = ENOENT;
  if (platform::serialDevicePath(device, path, sizeof path) == 0) {
    port.fd = platform::serialOpen(path);
    if (port.fd < 0) openError = platform::serialLastError();
  }
  if (port.fd < 0) {
    vamorLogGeneral("drvOpen, INVALID_HANDLE_VALUE, error code=%ld!", openError);
  } else if (!platform::parseSerialMode(mode, &sm) || platform::serialSetup(port.fd, sm) != 0) {
    // A mode string the line cannot take fails the open instead of leaving the line unset.
    vamorLogGeneral("drvOpen, INVALID_HANDLE_VALUE, error code=%ld!", static_cast<long>(EINVAL));
    platform::serialClose(port.fd);
    port.fd = -1;
  } else {
    platform::serialPurge(port.fd);
    int readBack = platform::serialSpeed(port.fd);
    if (requested == 0 || readBack != sm.baud) speedSearch();
    platform::serialRaiseDtr(port.fd);  // a pseudo-terminal has no modem lines
    result = 1;
    vamorLogGeneral("drvOpen, com properties set up. Last command result=%d", result);
  }
  if (result) resetInput();
  port.speedSearchAllowed = requested == 0;
  return result;
}

void close() {
  if (port.fd < 0) return;
  platform::serialPurge(port.fd);
  int rc = platform::serialClose(port.fd);
  if (rc == 0) {
    vamorLogGeneral("drvClose. CloseHandle OK, ret=%d", 1);
  } else {
    vamorLogGeneral("drvClose. CloseHandle failed. Error code=%ld", platform::serialLastError());
  }
  port.fd = -1;
}

}  // namespace vamorctl::drv
