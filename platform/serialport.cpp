/*
 * Drives a tty through termios and ioctl, with the descriptor as the only thing that ties the
 * calls together. A caller opens the line, sets its mode, then reads, writes or changes the speed.
 * Settings are fetched from the tty before they are changed, and one rate table translates both
 * from baud to termios code and back. serialLastError reports errno, so it must be read before
 * another call overwrites it.
 */
#include "platform/serialport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

struct Rate {
  int baud;
  speed_t code;
};

// A rate missing here can be neither set nor reported, as no number is passed on untranslated.
constexpr std::array<Rate, 11> kRates = {{{110, B110},
                                          {300, B300},
                                          {600, B600},
                                          {1200, B1200},
                                          {2400, B2400},
                                          {4800, B4800},
                                          {9600, B9600},
                                          {19200, B19200},
                                          {38400, B38400},
                                          {57600, B57600},
                                          {115200, B115200}}};

bool rateCode(int baud, speed_t* code) {
  for (const Rate& r : kRates) {
    if (r.baud == baud) {
      *code = r.code;
      return true;
    }
  }
  return false;
}

}  // namespace

int serialPortDevice(int number, char* out, size_t outSize) {
  // Ports count from 1 and devices from 0: number 1 gives /dev/ttyS0. A text of exactly outSize
  // characters is refused, as its terminating zero would not fit.
  int n = snprintf(out, outSize, "/dev/ttyS%d", number - 1);
  return (n < 0 || static_cast<size_t>(n) >= outSize) ? -1 : 0;
}

int serialOpen(const char* path) {
  // O_NOCTTY keeps the line from becoming the controlling terminal, and O_NONBLOCK keeps open from
  // waiting for carrier.
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0) {
    // close may change errno, so the cause is saved first.
    int err = isatty(fd) ? errno : ENOTTY;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int serialClose(int fd) {
  ioctl(fd, TIOCNXCL);
  return close(fd);
}

int serialSetup(int fd, const SerialMode& mode) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return -1;
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  // cfmakeraw has already chosen 8 data bits, so size and parity are cleared before the mode's own
  // bits are set.
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  t.c_cflag |= CLOCAL | CREAD;
  static constexpr tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
  // dataBits must be 5 to 8, since it forms the index: 7 gives kSize[2], CS7.
  t.c_cflag |= kSize[mode.dataBits - 5];
  switch (mode.parity) {
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'M':
      // CMSPAR turns PARODD into a fixed parity bit: set for mark, clear for space.
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 'S':
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (mode.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (mode.baud != 0) {
    speed_t code;
    // A rate the line does not know is left out; the caller sees it when reading back.
    if (rateCode(mode.baud, &code)) cfsetspeed(&t, code);
  }
  return tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : -1;
}

int serialSpeed(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return -1;
  speed_t code = cfgetospeed(&t);
  for (const Rate& r : kRates) {
    if (r.code == code) return r.baud;
  }
  return 0;
}

int serialSetSpeed(int fd, int baud) {
  speed_t code;
  termios t;
  if (!rateCode(baud, &code) || tcgetattr(fd, &t) != 0) return -1;
  cfsetspeed(&t, code);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return -1;
  // tcsetattr reports success when any part of the request was applied, so only the rate read back
  // proves the change.
  return serialSpeed(fd) == baud ? 0 : -1;
}

int serialRaiseDtr(int fd) {
  int bits = TIOCM_DTR;
  return ioctl(fd, TIOCMBIS, &bits) == 0 ? 0 : -1;
}

int serialModemStatus(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return -1;
  int msr = 0;
  if (bits & TIOCM_CTS) msr |= MSR_CTS;
  if (bits & TIOCM_DSR) msr |= MSR_DSR;
  if (bits & TIOCM_RNG) msr |= MSR_RING;
  if (bits & TIOCM_CD) msr |= MSR_RLSD;
  return msr;
}

void serialPurge(int fd) {
  tcflush(fd, TCIOFLUSH);
}

void serialPurgeInput(int fd) {
  tcflush(fd, TCIFLUSH);
}

long serialRead(int fd, void* buf, size_t n) {
  ssize_t got = read(fd, buf, n);
  if (got >= 0) return got;
  // No data yet and an interrupted call both count as nothing read.
  return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

int serialWrite(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put > 0) {
      p += put;
      n -= static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The output queue is full: wait for room, but never for ever on a stuck line.
      pollfd pfd{fd, POLLOUT, 0};
      // One second without room ends the write with -1, though earlier bytes may already have gone
      // out.
      if (poll(&pfd, 1, 1000) > 0) continue;
    }
    return -1;
  }
  return 0;
}

long serialLastError() {
  return errno;
}

}  // namespace platform
