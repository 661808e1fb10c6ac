// The gateway's links on Windows: a named pipe in message mode and Winsock, waited on
// through events. A handle is an index into a table of the links this process serves.
#include <winsock2.h>
// winsock2.h before windows.h
#include <sddl.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gatewaylink.h"
#include "platform/handle.h"
#include "platform/linksocket.h"

namespace platform {
namespace {

constexpr DWORD kPipeBuffer = 4096;

enum class Kind { stop, pipeListener, pipeClient, tcpListener, tcpClient };

struct Link {
  Kind kind;
  HANDLE pipe = INVALID_HANDLE_VALUE;  // pipe listener and its client share the one instance
  SOCKET sock = INVALID_SOCKET;
  HANDLE event = nullptr;  // connect or read done; socket events; the stop request
  OVERLAPPED ov{};
  bool pending = false;  // an overlapped connect or read is under way
  bool done = false;     // ... and it has finished
  DWORD error = 0;       // how it finished
  std::string message;   // what the finished read brought
  int listener = -1;     // a pipe client's listener
};

std::vector<std::unique_ptr<Link>>& links() {
  static std::vector<std::unique_ptr<Link>> table;
  return table;
}

Link* link(int h) {
  auto& t = links();
  return h >= 0 && static_cast<size_t>(h) < t.size() ? t[static_cast<size_t>(h)].get() : nullptr;
}

int add(std::unique_ptr<Link> l) {
  auto& t = links();
  for (size_t i = 0; i < t.size(); ++i) {
    if (!t[i]) {
      t[i] = std::move(l);
      return static_cast<int>(i);
    }
  }
  t.push_back(std::move(l));
  return static_cast<int>(t.size() - 1);
}

HANDLE stopEvent = nullptr;
volatile LONG stopSignal = 0;

BOOL WINAPI onControl(DWORD type) {
  LONG sig = type == CTRL_C_EVENT ? SIGINT : type == CTRL_BREAK_EVENT ? SIGBREAK : 1;
  InterlockedExchange(&stopSignal, sig);
  SetEvent(stopEvent);
  // Closing the console, logging off, shutting down: the system ends the process when this
  // returns, so give the service loop a moment to close its pipe in order.
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) Sleep(500);
  return TRUE;
}

// Starts waiting for the next client on the pipe instance.
void pipeStartConnect(Link* l) {
  l->done = false;
  l->error = 0;
  ResetEvent(l->event);
  l->ov = OVERLAPPED{};
  l->ov.hEvent = l->event;
  if (ConnectNamedPipe(l->pipe, &l->ov)) {
    l->done = true;
    return;
  }
  DWORD err = GetLastError();
  if (err == ERROR_IO_PENDING) {
    l->pending = true;
  } else {
    // ERROR_PIPE_CONNECTED: a client came between the instance's creation and this call.
    l->done = true;
    l->error = err == ERROR_PIPE_CONNECTED ? 0 : err;
  }
}

void finish(Link* l);

// Starts reading a client's next message, unless one is read or being read.
void pipeStartRead(Link* l) {
  if (l->pending || l->done) return;
  ResetEvent(l->event);
  l->ov = OVERLAPPED{};
  l->ov.hEvent = l->event;
  l->message.resize(kPipeBuffer);
  DWORD got = 0;
  if (ReadFile(l->pipe, l->message.data(), kPipeBuffer, &got, &l->ov)) {
    l->message.resize(got);
    l->done = true;
    return;
  }
  DWORD err = GetLastError();
  // A message longer than the buffer: its first part is in, GetOverlappedResult says how much.
  l->pending = err == ERROR_IO_PENDING || err == ERROR_MORE_DATA;
  if (err == ERROR_MORE_DATA) finish(l);
  if (l->pending || l->done) return;
  l->done = true;
  l->error = err;
  l->message.clear();
}

// Collects an overlapped operation that finished.
void finish(Link* l) {
  if (!l->pending) return;
  DWORD got = 0;
  l->pending = false;
  l->done = true;
  l->error = GetOverlappedResult(l->pipe, &l->ov, &got, FALSE) ? 0 : GetLastError();
  if (l->kind == Kind::pipeClient)
    l->message.resize(l->error == 0 || l->error == ERROR_MORE_DATA ? got : 0);
}

bool socketReadable(SOCKET s) {
  fd_set r;
  FD_ZERO(&r);
  FD_SET(s, &r);
  timeval zero{0, 0};
  return select(0, &r, nullptr, nullptr, &zero) != 0;  // an error counts: the read says it
}

// Ready now, without waiting?
bool ready(Link* l) {
  switch (l->kind) {
    case Kind::stop:
      return WaitForSingleObject(l->event, 0) == WAIT_OBJECT_0;
    case Kind::pipeListener:
      if (l->pending && WaitForSingleObject(l->event, 0) == WAIT_OBJECT_0) finish(l);
      return l->done;
    case Kind::pipeClient:
      pipeStartRead(l);
      if (l->pending && WaitForSingleObject(l->event, 0) == WAIT_OBJECT_0) finish(l);
      return l->done;
    case Kind::tcpListener:
    case Kind::tcpClient:
      return socketReadable(l->sock);
  }
  return false;
}

void closeSocket(SOCKET s) {
  if (s != INVALID_SOCKET) closesocket(s);
}

// The pipe's security: this user only, full access; nobody else, not even to look. Made
// once: the process serves one pipe.
bool userOnly(SECURITY_ATTRIBUTES* sa) {
  static PSECURITY_DESCRIPTOR sd = nullptr;
  if (!sd) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string user(size, '\0');
    bool ok = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    LPSTR sid = nullptr;
    if (!ok || !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid))
      return false;
    // A protected list of one entry: all access for the user, who also owns the pipe.
    std::string sddl = std::string("O:") + sid + "D:P(A;;GA;;;" + sid + ")";
    LocalFree(sid);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr)) {
      sd = nullptr;
      return false;
    }
  }
  *sa = SECURITY_ATTRIBUTES{sizeof *sa, sd, FALSE};
  return true;
}

}  // namespace

int serverStopHandle() {
  if (!stopEvent) {
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!stopEvent || !SetConsoleCtrlHandler(onControl, TRUE)) {
      errno = EIO;
      return -1;
    }
  }
  auto l = std::make_unique<Link>();
  l->kind = Kind::stop;
  l->event = stopEvent;
  return add(std::move(l));
}

int serverStopSignal(int) {
  return static_cast<int>(stopSignal);
}

int serverPipeListen(const char* pipeName, char* shown, size_t shownSize, char* why,
                     size_t whySize) {
  why[0] = '\0';
  std::string path(pipeName);
  for (char& c : path)
    if (c == '/') c = '\\';
  snprintf(shown, shownSize, "%s", path.c_str());
  SECURITY_ATTRIBUTES sa;
  if (!userOnly(&sa)) {
    snprintf(why, whySize, "%s: cannot make its security descriptor", path.c_str());
    return -1;
  }
  // One instance: the gateway serves one client at a time, the next waits for the pipe
  // (WaitNamedPipe). The first instance only: another gateway's pipe is never joined.
  HANDLE pipe = CreateNamedPipeA(
      path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      kPipeBuffer, kPipeBuffer, 0, &sa);
  if (pipe == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_ACCESS_DENIED || err == ERROR_PIPE_BUSY)
      snprintf(why, whySize, "%s: another gateway serves it", path.c_str());
    else
      snprintf(why, whySize, "%s: cannot create it (error %lu)", path.c_str(), err);
    errno = EADDRINUSE;
    return -1;
  }
  auto l = std::make_unique<Link>();
  l->kind = Kind::pipeListener;
  l->pipe = pipe;
  l->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  pipeStartConnect(l.get());
  return add(std::move(l));
}

void serverPipeClose(int listener, const char*) {
  Link* l = link(listener);
  if (!l || l->kind != Kind::pipeListener) return;
  CancelIo(l->pipe);
  CloseHandle(l->pipe);
  CloseHandle(l->event);
  links()[static_cast<size_t>(listener)].reset();
}

int serverTcpListen(int port, int* boundPort) {
  if (socketStartup() != 0) return -1;
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    errno = EIO;
    return -1;
  }
  // Another program may not take the port over while this one holds it.
  BOOL one = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<u_short>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof sa;
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, 8) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    errno = WSAGetLastError() == WSAEADDRINUSE ? EADDRINUSE : EIO;
    closesocket(s);
    return -1;
  }
  if (boundPort) *boundPort = ntohs(sa.sin_port);
  auto l = std::make_unique<Link>();
  l->kind = Kind::tcpListener;
  l->sock = s;
  l->event = WSACreateEvent();
  WSAEventSelect(s, l->event, FD_ACCEPT);
  return add(std::move(l));
}

int serverWait(const int handles[3], int ms) {
  const uint32_t start = GetTickCount();
  for (;;) {
    HANDLE events[3];
    int index[3];
    DWORD count = 0;
    for (int i = 0; i < 3; ++i) {
      Link* l = link(handles[i]);
      if (!l) continue;
      if (ready(l)) return i;
      events[count] = l->event;
      index[count++] = i;
    }
    if (count == 0 && ms < 0) {
      errno = EINVAL;
      return -1;
    }
    DWORD left = INFINITE;
    if (ms >= 0) {
      uint32_t spent = GetTickCount() - start;
      if (spent >= static_cast<uint32_t>(ms)) return 3;
      left = static_cast<DWORD>(ms) - spent;
    }
    DWORD rc =
        count ? WaitForMultipleObjects(count, events, FALSE, left) : (Sleep(left), WAIT_TIMEOUT);
    if (rc == WAIT_FAILED) {
      errno = EIO;
      return -1;
    }
    if (rc >= WAIT_OBJECT_0 && rc < WAIT_OBJECT_0 + count) {
      Link* l = link(handles[index[rc - WAIT_OBJECT_0]]);
      // A socket's event says something happened; whether it can be read, ready() checks.
      if (l->kind == Kind::tcpListener || l->kind == Kind::tcpClient) {
        WSANETWORKEVENTS what;
        WSAEnumNetworkEvents(l->sock, l->event, &what);
      }
    }
  }
}

int serverAccept(int listener) {
  Link* l = link(listener);
  if (!l) {
    errno = EBADF;
    return -1;
  }
  auto c = std::make_unique<Link>();
  if (l->kind == Kind::tcpListener) {
    SOCKET s = accept(l->sock, nullptr, nullptr);
    if (s == INVALID_SOCKET) {
      errno = EIO;
      return -1;
    }
    c->kind = Kind::tcpClient;
    c->sock = s;
    c->event = WSACreateEvent();
    WSAEventSelect(s, c->event, FD_READ | FD_CLOSE);
    return add(std::move(c));
  }
  if (l->kind != Kind::pipeListener || !l->done || l->error != 0) {
    // A client that came and went before it was taken: the instance is freed for the next.
    if (l->kind == Kind::pipeListener && l->done) {
      DisconnectNamedPipe(l->pipe);
      pipeStartConnect(l);
    }
    errno = EAGAIN;
    return -1;
  }
  c->kind = Kind::pipeClient;
  c->pipe = l->pipe;
  c->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  c->listener = listener;
  l->done = false;
  return add(std::move(c));
}

long serverRecvMessage(int client, void* buf, size_t n, bool* truncated) {
  *truncated = false;
  Link* l = link(client);
  if (!l || l->kind != Kind::pipeClient) {
    errno = EBADF;
    return -1;
  }
  // Wait for the read when none has finished yet.
  if (!l->done) {
    pipeStartRead(l);
    if (l->pending) WaitForSingleObject(l->event, INFINITE);
    finish(l);
  }
  l->done = false;
  if (l->error == ERROR_BROKEN_PIPE || l->error == ERROR_PIPE_NOT_CONNECTED) return 0;
  if (l->error != 0 && l->error != ERROR_MORE_DATA) {
    errno = EIO;
    return -1;
  }
  bool more = l->error == ERROR_MORE_DATA;
  // The rest of a message too long for the buffer is already here: drop it.
  while (more) {
    char rest[1024];
    DWORD got = 0;
    OVERLAPPED ov{};
    ov.hEvent = l->event;
    ResetEvent(l->event);
    BOOL ok = ReadFile(l->pipe, rest, sizeof rest, &got, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
      ok = GetOverlappedResult(l->pipe, &ov, &got, TRUE);
    more = !ok && GetLastError() == ERROR_MORE_DATA;
  }
  size_t len = l->message.size();
  *truncated = l->error == ERROR_MORE_DATA || len > n;
  if (len > n) len = n;
  memcpy(buf, l->message.data(), len);
  return static_cast<long>(len);
}

long serverRecv(int client, void* buf, size_t n) {
  Link* l = link(client);
  if (!l || l->kind != Kind::tcpClient) {
    errno = EBADF;
    return -1;
  }
  return socketRecv(toSocketInt(l->sock), buf, n);
}

long serverSendWithin(int client, const void* buf, size_t n, int ms) {
  Link* l = link(client);
  if (!l) {
    errno = EBADF;
    return -1;
  }
  if (l->kind == Kind::tcpClient) return socketSendWithin(toSocketInt(l->sock), buf, n, ms);
  if (l->kind != Kind::pipeClient || n > kPipeBuffer * 16) {
    errno = EINVAL;
    return -1;
  }
  // A message goes whole; the client that does not read it in time is given up.
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = done;
  DWORD put = 0;
  BOOL ok = WriteFile(l->pipe, buf, static_cast<DWORD>(n), &put, &ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(done, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
      CancelIoEx(l->pipe, &ov);
      GetOverlappedResult(l->pipe, &ov, &put, TRUE);
      CloseHandle(done);
      errno = ETIMEDOUT;
      return -1;
    }
    ok = GetOverlappedResult(l->pipe, &ov, &put, FALSE);
  }
  CloseHandle(done);
  if (!ok || put != n) {
    errno = EPIPE;
    return -1;
  }
  return static_cast<long>(n);
}

void serverClose(int handle) {
  Link* l = link(handle);
  if (!l) return;
  switch (l->kind) {
    case Kind::pipeClient: {
      // The instance goes back to its listener for the next client. No flush: a client
      // dropped for not reading would hold it.
      if (l->pending) {
        CancelIoEx(l->pipe, &l->ov);
        DWORD got = 0;
        GetOverlappedResult(l->pipe, &l->ov, &got, TRUE);
      }
      DisconnectNamedPipe(l->pipe);
      if (Link* owner = link(l->listener)) pipeStartConnect(owner);
      CloseHandle(l->event);
      break;
    }
    case Kind::tcpListener:
    case Kind::tcpClient:
      closeSocket(l->sock);
      WSACloseEvent(l->event);
      break;
    case Kind::stop:
    case Kind::pipeListener:
      break;  // the stop event lives with the process; the pipe goes with serverPipeClose
  }
  links()[static_cast<size_t>(handle)].reset();
}

}  // namespace platform
