/*
 * Opens the master side of a pseudo-terminal and moves bytes through it. The descriptor is
 * non-blocking, so callers use ptyWait to learn when ptyRead has something to fetch, while
 * ptyWrite does its own waiting.
 */
#include "platform/pseudoterm.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/clock.h"

namespace platform {

int ptyOpenMaster(char* slavePath, size_t size) {
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  char name[128];
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0 ||
      strlen(name) + 1 > size) {
    int e = errno;
    close(fd);
    errno = e ? e : ENAMETOOLONG;
    return -1;
  }
  memcpy(slavePath, name, strlen(name) + 1);
  return fd;
}

int ptyWait(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int n = poll(&p, 1, ms);
  if (n < 0) return errno == EINTR ? 0 : -1;
  if (n == 0) return 0;
  // Input is tested before hang-up, so bytes left behind by a closed slave are still read before 2
  // is returned.
  if (p.revents & POLLIN) return 1;
  if (p.revents & POLLHUP) return 2;
  return -1;
}

long ptyRead(int fd, void* buf, size_t n) {
  ssize_t got = read(fd, buf, n);
  // Linux gives EIO on a master whose slave is closed. It counts as no data here, and ptyWait
  // reports the closed side.
  if (got < 0) return (errno == EAGAIN || errno == EINTR || errno == EIO) ? 0 : -1;
  return got;
}

int ptyWrite(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
      // A full buffer is retried every millisecond with no limit, so the call lasts until the
      // other side reads.
      sleepMs(1);
      continue;
    }
    if (put <= 0) return -1;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return 0;
}

}  // namespace platform
