// Windows Sockets 2 behind the link socket interface. The AF_UNIX message socket of the
// Linux build has no part here: the gateway's pipe is a real named pipe (msgpipe_win.cpp).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/ipv4address.h"
#include "platform/linksocket.h"

namespace platform {
namespace {

// The C library's errno for what Winsock reports, so that perror() callers say something.
void setErrnoFromWsa() {
  // Winsock keeps one last error per thread, so this has to run right after the failed call,
  // before another can replace the code. Codes without a case of their own become EIO.
  switch (WSAGetLastError()) {
    case WSAECONNREFUSED:
      errno = ECONNREFUSED;
      break;
    case WSAETIMEDOUT:
      errno = ETIMEDOUT;
      break;
    case WSAECONNRESET:
    case WSAECONNABORTED:
      errno = ECONNRESET;
      break;
    case WSAEWOULDBLOCK:
      errno = EWOULDBLOCK;
      break;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
      errno = ENETUNREACH;
      break;
    case WSANOTINITIALISED:
    case WSAENOTSOCK:
      errno = EBADF;
      break;
    default:
      errno = EIO;
      break;
  }
}

}  // namespace

int socketStartup() {
  static bool started = false;
  if (started) return 0;
  WSADATA data;
  int rc = WSAStartup(MAKEWORD(2, 0), &data);
  if (rc != 0) {
    errno = EIO;
    return -1;
  }
  // Set only on success, so the next call tries a failed start again.
  started = true;
  return 0;
}

int tcpSocket() {
  // Winsock makes no sockets before WSAStartup, so callers that haven't started it are covered
  // here.
  if (socketStartup() != 0) return -1;
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) setErrnoFromWsa();
  return toSocketInt(s);
}

int tcpConnect(int fd, const char* host, int port, const char** why) {
  sockaddr_in addr;
  // -2 sends the caller to *why rather than to errno, which this path doesn't set.
  if (ipv4Address(host, port, &addr, why) != 0) return -2;
  if (connect(fromSocketInt(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    setErrnoFromWsa();
    return -1;
  }
  return 0;
}

void tcpShutdown(int fd) {
  shutdown(fromSocketInt(fd), SD_BOTH);
}

int socketState(int fd, bool* readable, bool* writable, bool* exceptional) {
  SOCKET s = fromSocketInt(fd);
  fd_set r, w, e;
  FD_ZERO(&r);
  FD_ZERO(&w);
  FD_ZERO(&e);
  FD_SET(s, &r);
  FD_SET(s, &w);
  FD_SET(s, &e);
  timeval zero{0, 0};
  // Winsock ignores select's first argument, so 0 will do. The sets are input and result at once:
  // afterwards they hold only the sockets that are ready.
  if (select(0, &r, &w, &e, &zero) == SOCKET_ERROR) {
    setErrnoFromWsa();
    return -1;
  }
  *readable = FD_ISSET(s, &r) != 0;
  *writable = FD_ISSET(s, &w) != 0;
  *exceptional = FD_ISSET(s, &e) != 0;
  return 0;
}

int socketWaitReadable(int fd, int ms) {
  SOCKET s = fromSocketInt(fd);
  fd_set r;
  FD_ZERO(&r);
  FD_SET(s, &r);
  // timeval takes seconds and microseconds: 2500 ms becomes 2 and 500000. A negative ms passes a
  // null pointer instead, which waits without limit.
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  int rc = select(0, &r, nullptr, nullptr, ms < 0 ? nullptr : &limit);
  if (rc == SOCKET_ERROR) {
    setErrnoFromWsa();
    return -1;
  }
  return rc > 0 ? 1 : 0;
}

long socketSend(int fd, const void* buf, size_t n) {
  // Winsock takes the length as an int, so a larger n is cut to 0x7fffffff and the result tells
  // the caller how much went.
  int chunk = n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
  int rc = send(fromSocketInt(fd), static_cast<const char*>(buf), chunk, 0);
  if (rc == SOCKET_ERROR) {
    setErrnoFromWsa();
    return -1;
  }
  return rc;
}

long socketRecv(int fd, void* buf, size_t n) {
  int chunk = n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
  int rc = recv(fromSocketInt(fd), static_cast<char*>(buf), chunk, 0);
  if (rc == SOCKET_ERROR) {
    setErrnoFromWsa();
    return -1;
  }
  return rc;
}

int socketClose(int fd) {
  if (closesocket(fromSocketInt(fd)) != 0) {
    setErrnoFromWsa();
    return -1;
  }
  return 0;
}

long socketSendWithin(int fd, const void* buf, size_t n, int ms) {
  SOCKET s = fromSocketInt(fd);
  const char* p = static_cast<const char*>(buf);
  const uint32_t start = tickMs();
  size_t done = 0;
  while (done < n) {
    int left = ms - static_cast<int>(tickMs() - start);
    if (left <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    fd_set w;
    FD_ZERO(&w);
    FD_SET(s, &w);
    timeval limit{left / 1000, (left % 1000) * 1000};
    int ready = select(0, nullptr, &w, nullptr, &limit);
    if (ready == SOCKET_ERROR) {
      setErrnoFromWsa();
      return -1;
    }
    // After a time-out the top of the loop works out the time left again and sets ETIMEDOUT once
    // it is used up.
    if (ready == 0) continue;
    size_t rest = n - done;
    // At most 65,536 bytes go per round, so the time is checked between pieces: 150,000 bytes need
    // at least three sends, the last of 18,928.
    int chunk = rest > 0x10000 ? 0x10000 : static_cast<int>(rest);
    int rc = send(s, p + done, chunk, 0);
    if (rc == SOCKET_ERROR) {
      // On a non-blocking socket the room can be gone by the time send runs; that means another
      // wait under the same limit, not a failure.
      if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
      setErrnoFromWsa();
      return -1;
    }
    done += static_cast<size_t>(rc);
  }
  return static_cast<long>(done);
}

}  // namespace platform
