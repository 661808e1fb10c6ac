/*
 * Serves the gateway's links on Linux by passing descriptors straight to the socket and signal
 * helpers. serverPipeListen does the most: it turns the pipe name into a socket path, prepares the
 * directory where needed, listens, and leaves a reason in why when it returns -1; serverPipeClose
 * later needs that same path.
 */
#include "platform/gatewaylink.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linksocket.h"
#include "platform/pipepath.h"
#include "platform/serversocket.h"
#include "platform/stopsignal.h"

namespace platform {

int serverStopHandle() {
  return stopSignalFd();
}

int serverStopSignal(int stop) {
  signalfd_siginfo info;
  // A short or failed read leaves info incomplete, so 0 stands for an unknown signal.
  if (read(stop, &info, sizeof info) != sizeof info) return 0;
  return static_cast<int>(info.ssi_signo);
}

int serverPipeListen(const char* pipeName, char* shown, size_t shownSize, char* why,
                     size_t whySize) {
  why[0] = '\0';
  if (pipeSocketPath(pipeName, shown, shownSize) != 0) {
    snprintf(why, whySize, "bad pipe name %s", pipeName);
    return -1;
  }
  char dir[4096];
  // A path equal to the name given was not mapped into the pipe directory, so that directory is
  // left alone.
  bool mapped = std::string(shown) != pipeName && pipeDirectory(dir, sizeof dir) == 0;
  if (mapped && preparePipeDirectory(dir) != 0) {
    snprintf(why, whySize, "pipe directory %s: %s", dir,
             errno == EPERM ? "owned by another user" : strerror(errno));
    return -1;
  }
  int fd = seqpacketListen(shown);
  if (fd < 0) {
    snprintf(why, whySize, "%s: %s", shown,
             errno == EADDRINUSE ? "another gateway serves it" : strerror(errno));
  }
  return fd;
}

void serverPipeClose(int listener, const char* shown) {
  if (listener < 0) return;
  // Done while the listener is still open, since the check on the socket file takes its
  // descriptor.
  seqpacketUnlink(listener, shown);
  close(listener);
}

int serverTcpListen(int port, int* boundPort) {
  return tcpListen(nullptr, port, boundPort);
}

int serverWait(const int handles[3], int ms) {
  return waitReadable(handles, ms);
}

int serverAccept(int listener) {
  return acceptClient(listener);
}

long serverRecvMessage(int client, void* buf, size_t n, bool* truncated) {
  return seqpacketRecv(client, buf, n, truncated);
}

long serverRecv(int client, void* buf, size_t n) {
  return socketRecv(client, buf, n);
}

long serverSendWithin(int client, const void* buf, size_t n, int ms) {
  return socketSendWithin(client, buf, n, ms);
}

void serverClose(int handle) {
  if (handle >= 0) close(handle);
}

}  // namespace platform
