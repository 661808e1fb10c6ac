/*
 * Turns stop signals into descriptor input and waits for it beside other descriptors.
 */
#include "platform/stopsignal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

namespace platform {

int stopSignalFd() {
  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  // Blocked signals stay pending for signalfd to read; unblocked, they would end the process.
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

int waitReadable(const int fds[3], int ms) {
  pollfd p[3];
  for (int i = 0; i < 3; ++i) p[i] = {fds[i], POLLIN, 0};
  int n;
  do {
    n = poll(p, 3, ms);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  // When several are ready, the lowest index wins.
  for (int i = 0; i < 3; ++i)
    if (fds[i] >= 0 && (p[i].revents & (POLLIN | POLLHUP | POLLERR))) return i;
  return 3;
}

}  // namespace platform
