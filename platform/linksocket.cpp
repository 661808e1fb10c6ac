/*
 * Opens Unix-domain and TCP client sockets and moves bytes over them as plain descriptors, keeping
 * no state between calls. A TCP link takes tcpSocket and then tcpConnect, while seqpacketConnect
 * does both steps at once, after which checkPeerUser can vet the other end. The send and receive
 * calls start over when a signal interrupts them, so their callers don't see EINTR.
 */
#include "platform/linksocket.h"

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/ipv4address.h"

namespace platform {

int seqpacketConnect(const char* path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  size_t len = strlen(path);
  // The path must leave room for its final zero: sun_path holds 108 bytes on Linux, so 107
  // characters is the longest. An empty path is refused because Linux would take a leading zero
  // byte for an abstract name.
  if (len == 0 || len >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(addr.sun_path, path, len + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // close may change errno, so connect's reason is saved across it.
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int socketStartup() {
  return 0;
}

int tcpSocket() {
  return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int tcpConnect(int fd, const char* host, int port, const char** why) {
  sockaddr_in addr;
  if (ipv4Address(host, port, &addr, why) != 0) return -2;
  while (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

void tcpShutdown(int fd) {
  shutdown(fd, SHUT_RDWR);
}

int socketState(int fd, bool* readable, bool* writable, bool* exceptional) {
  pollfd pfd{fd, POLLIN | POLLOUT | POLLPRI, 0};
  int rc = poll(&pfd, 1, 0);
  // poll reports a descriptor that isn't open through POLLNVAL with a positive result, so rc alone
  // would miss it.
  if (rc < 0 || (pfd.revents & POLLNVAL)) return -1;
  *readable = (pfd.revents & POLLIN) != 0;
  *writable = (pfd.revents & POLLOUT) != 0;
  *exceptional = (pfd.revents & (POLLPRI | POLLERR | POLLHUP)) != 0;
  return 0;
}

int socketWaitReadable(int fd, int ms) {
  pollfd pfd{fd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&pfd, 1, ms);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return -1;
  return rc > 0 ? 1 : 0;
}

long socketSend(int fd, const void* buf, size_t n) {
  ssize_t rc;
  do {
    rc = send(fd, buf, n, MSG_NOSIGNAL);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

long socketRecv(int fd, void* buf, size_t n) {
  ssize_t rc;
  do {
    rc = recv(fd, buf, n, 0);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

int socketClose(int fd) {
  return close(fd);
}

long socketSendWithin(int fd, const void* buf, size_t n, int ms) {
  const char* p = static_cast<const char*>(buf);
  const uint32_t start = tickMs();
  size_t done = 0;
  for (;;) {
    // MSG_DONTWAIT makes a full buffer return at once even on a blocking socket, which leaves the
    // waiting to poll and its limit.
    ssize_t rc = send(fd, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (rc >= 0) {
      done += static_cast<size_t>(rc);
      if (done >= n) return static_cast<long>(done);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // The limit covers the whole transfer, not each round: with ms 500 and 200 gone, poll gets
    // 300.
    int left = ms - static_cast<int>(tickMs() - start);
    if (left <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    pollfd pfd{fd, POLLOUT, 0};
    if (poll(&pfd, 1, left) < 0 && errno != EINTR) return -1;
  }
}

long seqpacketRecv(int fd, void* buf, size_t n, bool* truncated) {
  msghdr msg{};
  iovec iov{buf, n};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  ssize_t got;
  do {
    got = recvmsg(fd, &msg, 0);
  } while (got < 0 && errno == EINTR);
  *truncated = got >= 0 && (msg.msg_flags & MSG_TRUNC);
  return got;
}

int checkPeerUser(int fd, unsigned* uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  *uid = cred.uid;
  // *uid is already filled here, so a caller that is refused can still name the user.
  if (cred.uid != geteuid() && cred.uid != 0) {
    errno = EPERM;
    return -1;
  }
  return 0;
}

}  // namespace platform
