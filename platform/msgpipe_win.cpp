// The gateway's named pipe, opened as a file and read in message mode.
#include <aclapi.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/handle.h"
#include "platform/msgpipe.h"

namespace platform {
namespace {

constexpr DWORD kBusyWaitMs = 15000;

// "//./pipe/NAME" as the file system wants it; any other path stands as it is.
std::string pipeFilePath(const char* name) {
  std::string path(name);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The SID of this process's user, in *buf.
PSID currentUser(std::string* buf) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buf->assign(size, '\0');
  bool ok = size > 0 && GetTokenInformation(token, TokenUser, buf->data(), size, &size);
  CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER*>(buf->data())->User.Sid : nullptr;
}

// Whoever made the pipe owns it: this user, or the system's own accounts (the service
// account and the administrators, as root is trusted on Linux).
bool trustedOwner(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  std::string userBuf;
  PSID user = currentUser(&userBuf);
  bool trusted = owner != nullptr &&
                 ((user && EqualSid(owner, user)) || IsWellKnownSid(owner, WinLocalSystemSid) ||
                  IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
  LocalFree(sd);
  return trusted;
}

}  // namespace

int pipeConnect(const char* pipeName, char* why, size_t whySize) {
  why[0] = '\0';
  std::string path = pipeFilePath(pipeName);
  // Identification only: a pipe server may learn who calls, but cannot act as them.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
  HANDLE h = INVALID_HANDLE_VALUE;
  const DWORD start = GetTickCount();
  for (;;) {
    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags,
                    nullptr);
    // The gateway serves one client at a time; the next one waits its turn, as long as a
    // client in the Linux listen queue waits for its first answer. Every waiter wakes when
    // the pipe comes free and one of them gets it: the others wait again.
    DWORD spent = GetTickCount() - start;
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY || spent >= kBusyWaitMs ||
        !WaitNamedPipeA(path.c_str(), kBusyWaitMs - spent)) {
      break;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return -1;
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(h, &mode, nullptr, nullptr)) {
    CloseHandle(h);
    errno = EINVAL;
    return -1;
  }
  if (!trustedOwner(h)) {
    snprintf(why, whySize, "%s is owned by another user", path.c_str());
    CloseHandle(h);
    errno = EPERM;
    return -1;
  }
  return toHandleInt(h);
}

long pipeSend(int h, const void* buf, size_t n) {
  DWORD put = 0;
  if (n > 0xFFFF || !WriteFile(fromHandleInt(h), buf, static_cast<DWORD>(n), &put, nullptr)) {
    errno = EPIPE;
    return -1;
  }
  return static_cast<long>(put);
}

int pipeWaitReadable(int h, int ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(fromHandleInt(h), nullptr, 0, nullptr, &avail, nullptr) || avail > 0) {
      return 1;
    }
    if (ms >= 0 && GetTickCount() - start >= static_cast<DWORD>(ms)) return 0;
    Sleep(2);
  }
}

long pipeRecv(int h, void* buf, size_t n, bool* truncated) {
  *truncated = false;
  DWORD got = 0;
  DWORD want = n > 0xFFFF ? 0xFFFF : static_cast<DWORD>(n);
  if (ReadFile(fromHandleInt(h), buf, want, &got, nullptr)) return static_cast<long>(got);
  DWORD err = GetLastError();
  if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED) return 0;
  if (err != ERROR_MORE_DATA) {
    errno = EIO;
    return -1;
  }
  *truncated = true;
  char rest[1024];
  DWORD skipped = 0;
  while (!ReadFile(fromHandleInt(h), rest, sizeof rest, &skipped, nullptr) &&
         GetLastError() == ERROR_MORE_DATA) {
  }
  return static_cast<long>(got);
}

void pipeClose(int h) {
  CloseHandle(fromHandleInt(h));
}

}  // namespace platform
