/*
 * Implements exclusive creation, positioned writes, replacement and removal of files with Win32
 * calls, turning their errors into errno. One registered name, interruptTemp, is deleted when a
 * console control event arrives. The handler and InterruptGuard take the same critical section, so
 * a guard held across creating or moving a file and changing its registration keeps the handler
 * out until both are done.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace platform {
namespace {

void setErrnoFrom(DWORD err) {
  switch (err) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      errno = EINVAL;
      break;
    default:
      errno = EIO;
      break;
  }
}

// The console's control handler runs on a thread of its own, so the registration is
// guarded by a lock that the main thread holds while it changes a file.
CRITICAL_SECTION* lock() {
  // A critical section may be entered again by the thread that owns it, so removeOnInterrupt() can
  // take its guard inside a caller's. The static initializer runs once even when two threads
  // arrive together.
  static CRITICAL_SECTION cs;
  static bool ready = [] {
    InitializeCriticalSection(&cs);
    return true;
  }();
  (void)ready;
  return &cs;
}

std::string interruptTemp;

BOOL WINAPI onControl(DWORD) {
  EnterCriticalSection(lock());
  // The file is open with delete sharing: it goes when the process closes it.
  if (!interruptTemp.empty()) DeleteFileA(interruptTemp.c_str());
  LeaveCriticalSection(lock());
  return FALSE;  // the next handler (in the end the system's) ends the program
}

}  // namespace

int checkReplaceable(const char* path) {
  DWORD attrs = GetFileAttributesA(path);
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    // Only a missing last component counts as free; a missing directory gives ERROR_PATH_NOT_FOUND
    // and fails with ENOENT.
    if (err == ERROR_FILE_NOT_FOUND) return 0;
    setErrnoFrom(err);
    return -1;
  }
  // Tested before the directory bit because a junction carries both, and it must be reported as a
  // link.
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    errno = EEXIST;
    return -1;
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    errno = EISDIR;
    return -1;
  }
  return 0;
}

int createNewFile(const char* path, int) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  // CREATE_NEW fails when the name exists. Delete sharing lets onControl() remove the file while
  // this handle is still open.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &sa, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    setErrnoFrom(GetLastError());
    return -1;
  }
  // A device name (CON, NUL, COM1 ...) opens a device, not a file: refused.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    errno = EINVAL;
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
  // On success the descriptor owns the handle and closeFile() closes both; on failure the handle
  // is still ours.
  if (fd < 0) CloseHandle(h);
  return fd;
}

int writeAt(int fd, const void* data, size_t len, unsigned long long offset) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const auto* p = static_cast<const unsigned char*>(data);
  while (len > 0) {
    OVERLAPPED at{};
    // The 64-bit offset is split in halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // WriteFile takes a 32-bit count, so 600 MiB are asked for as 256, 256 and 88 MiB, the offset
    // moving along.
    DWORD chunk = len > 0x10000000 ? 0x10000000 : static_cast<DWORD>(len);
    DWORD put = 0;
    if (!WriteFile(h, p, chunk, &put, &at)) {
      setErrnoFrom(GetLastError());
      return -1;
    }
    // Without progress the loop would never end.
    if (put == 0) {
      errno = ENOSPC;
      return -1;
    }
    p += put;
    len -= put;
    offset += put;
  }
  return 0;
}

int closeFile(int fd) {
  return _close(fd);
}

int replaceFile(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
  setErrnoFrom(GetLastError());
  return -1;
}

int removeFile(const char* path) {
  if (DeleteFileA(path)) return 0;
  setErrnoFrom(GetLastError());
  return -1;
}

void randomBytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  if (BCryptGenRandom(nullptr, p, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0) {
    return;
  }
  static unsigned long long counter = 0;
  unsigned long long seed = GetCurrentProcessId() * 1000003ull + ++counter;
  for (size_t i = 0; i < n; ++i) {
    p[i] = static_cast<unsigned char>(seed);
    seed = seed >> 8 | seed << 56;
  }
}

void removeOnInterrupt(const char* path) {
  InterruptGuard guard;
  interruptTemp = path;
}

void keepOnInterrupt(const char* path) {
  InterruptGuard guard;
  // A different path leaves the current registration in place.
  if (interruptTemp == path) interruptTemp.clear();
}

void installInterruptCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(onControl, TRUE);
}

InterruptGuard::InterruptGuard() {
  EnterCriticalSection(lock());
}

InterruptGuard::~InterruptGuard() {
  LeaveCriticalSection(lock());
}

}  // namespace platform
