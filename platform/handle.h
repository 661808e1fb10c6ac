// Windows handles in the int slots the platform interface hands out. A kernel handle and a
// Winsock socket both fit in 32 bits (Windows keeps them so for 32-bit processes), and
// INVALID_HANDLE_VALUE / INVALID_SOCKET become -1 as a failed POSIX call gives.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <cstdint>

namespace platform {

inline int toHandleInt(HANDLE h) {
  return static_cast<int>(reinterpret_cast<intptr_t>(h));
}
inline HANDLE fromHandleInt(int fd) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}
inline int toSocketInt(SOCKET s) {
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
inline SOCKET fromSocketInt(int fd) {
  return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(static_cast<unsigned>(fd));
}

}  // namespace platform
