/*
 * Creates listening sockets, local or TCP, and accepts clients from them. seqpacketListen looks at
 * what lies at the path, probes an existing socket with a connection, and clears away a dead one
 * before it binds. The caller owns each returned descriptor and has to call seqpacketUnlink while
 * the listener is still open, because the bound address is read from it.
 */
#include "platform/serversocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

bool fillAddress(const char* path, sockaddr_un* sa) {
  memset(sa, 0, sizeof *sa);
  sa->sun_family = AF_UNIX;
  size_t len = strlen(path);
  // The zeroed structure supplies the terminator, so a path must be shorter than sun_path: at most
  // 107 bytes where it holds 108.
  if (len == 0 || len >= sizeof sa->sun_path) return false;
  memcpy(sa->sun_path, path, len);
  return true;
}

// True when a process still accepts connections on the socket at path.
bool socketAlive(const sockaddr_un& sa) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: leave it alone
  // Only a refused connection or a vanished file proves the socket dead; any other error counts as
  // alive, so its file is not removed.
  bool alive = connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ||
               (errno != ECONNREFUSED && errno != ENOENT);
  close(fd);
  return alive;
}

}  // namespace

int seqpacketListen(const char* path) {
  sockaddr_un sa;
  if (!fillAddress(path, &sa)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  struct stat st;
  // lstat does not follow links, so a symbolic link is refused as a non-socket.
  if (lstat(path, &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      errno = EEXIST;
      return -1;
    }
    if (socketAlive(sa)) {
      errno = EADDRINUSE;
      return -1;
    }
    // bind fails on an existing path, so the dead file goes first.
    unlink(path);
  }
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 8) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

void seqpacketUnlink(int listenFd, const char* path) {
  struct stat onDisk;
  if (lstat(path, &onDisk) != 0 || !S_ISSOCK(onDisk.st_mode)) return;
  // The inode of a bound AF_UNIX socket is not visible through the descriptor, so
  // compare the address it reports instead.
  sockaddr_un sa;
  socklen_t len = sizeof sa;
  if (getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return;
  if (strncmp(sa.sun_path, path, sizeof sa.sun_path) != 0) return;
  unlink(path);
}

int tcpListen(const char* host, int port, int* boundPort) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (host && inet_pton(AF_INET, host, &sa.sin_addr) != 1) {
    errno = EINVAL;
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t len = sizeof sa;
  // getsockname overwrites sa with the real address, so a request for port 0 yields the port the
  // system picked.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  if (boundPort) *boundPort = ntohs(sa.sin_port);
  return fd;
}

int acceptClient(int listenFd) {
  int fd;
  do {
    fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace platform
