// On Linux the pipe is an AF_UNIX seqpacket socket in a directory of the user's own.
#include "platform/msgpipe.h"

#include <errno.h>
#include <stdio.h>

#include "platform/linksocket.h"
#include "platform/pipepath.h"

namespace platform {
namespace {

constexpr size_t kSocketPathMax = 4096;

}  // namespace

// The socket must sit in a directory no one else can write, and the process listening on
// it must run as this user or root.
int pipeConnect(const char* pipeName, char* why, size_t whySize) {
  why[0] = '\0';
  char socketPath[kSocketPathMax];
  char dir[kSocketPathMax];
  if (pipeSocketPath(pipeName, socketPath, sizeof socketPath) != 0 ||
      socketDirectory(socketPath, dir, sizeof dir) != 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (checkPipeDirectory(dir) != 0) {
    if (errno == EPERM || errno == EACCES) {
      snprintf(why, whySize, "socket directory %s is %s", dir,
               errno == EPERM ? "owned by another user" : "writable by others");
    }
    return -1;
  }
  int fd = seqpacketConnect(socketPath);
  if (fd < 0) return -1;
  unsigned uid = 0;
  if (checkPeerUser(fd, &uid) != 0) {
    int err = errno;
    if (err == EPERM) snprintf(why, whySize, "%s is served by uid %u", socketPath, uid);
    socketClose(fd);
    errno = err;
    return -1;
  }
  return fd;
}

long pipeSend(int h, const void* buf, size_t n) {
  return socketSend(h, buf, n);
}

int pipeWaitReadable(int h, int ms) {
  return socketWaitReadable(h, ms);
}

long pipeRecv(int h, void* buf, size_t n, bool* truncated) {
  return seqpacketRecv(h, buf, n, truncated);
}

void pipeClose(int h) {
  socketClose(h);
}

}  // namespace platform
