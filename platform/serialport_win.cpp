// The serial line through the Windows communications functions: the port opened as a
// file, not shared, set up with BuildCommDCB from the mode string, every read returning
// at once with what has arrived.
#include <windows.h>

#include <cstdio>

#include "platform/handle.h"
#include "platform/serialport.h"

namespace platform {
namespace {

constexpr DWORD kQueueSize = 4096;

HANDLE port(int fd) {
  return fromHandleInt(fd);
}

bool applyMode(HANDLE h, const SerialMode& mode, int baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) return false;
  // BuildCommDCB takes the mode string as the operator wrote it; the parsed mode says the
  // same in a form it always accepts.
  char text[64];
  snprintf(text, sizeof text, "baud=%d parity=%c data=%d stop=%d", baud, mode.parity, mode.dataBits,
           mode.stopBits);
  DCB built{};
  built.DCBlength = sizeof built;
  if (!BuildCommDCBA(text, &built)) return false;
  dcb.BaudRate = built.BaudRate;
  dcb.Parity = built.Parity;
  dcb.ByteSize = built.ByteSize;
  dcb.StopBits = built.StopBits;
  // Binary, parity checked, no flow control of any kind, DTR and RTS left low.
  dcb.fBinary = TRUE;
  dcb.fParity = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.XonLim = 100;
  dcb.XoffLim = 100;
  return SetCommState(h, &dcb) != 0;
}

}  // namespace

int serialPortDevice(int number, char* out, size_t outSize) {
  // The device name space reaches every port, COM10 and above as well.
  int n = snprintf(out, outSize, "\\\\.\\COM%d", number);
  return (n < 0 || static_cast<size_t>(n) >= outSize) ? -1 : 0;
}

int serialOpen(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  COMMPROP props{};
  GetCommProperties(h, &props);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    // Not a communications device: a plain file or a pipe is no serial line.
    DWORD err = GetLastError();
    CloseHandle(h);
    SetLastError(err);
    return -1;
  }
  return toHandleInt(h);
}

int serialClose(int fd) {
  return CloseHandle(port(fd)) ? 0 : -1;
}

int serialSetup(int fd, const SerialMode& mode) {
  HANDLE h = port(fd);
  SetCommMask(h, EV_RXCHAR | EV_TXEMPTY);
  SetupComm(h, kQueueSize, kQueueSize);
  PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  int baud = mode.baud;
  if (baud == 0) baud = serialSpeed(fd);
  if (baud <= 0 || !applyMode(h, mode, baud)) return -1;
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;  // with the rest 0: a read returns at once
  if (!SetCommTimeouts(h, &t)) return -1;
  DWORD errors = 0;
  ClearCommError(h, &errors, nullptr);
  return 0;
}

int serialSpeed(int fd) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port(fd), &dcb)) return -1;
  return static_cast<int>(dcb.BaudRate);
}

int serialSetSpeed(int fd, int baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (baud <= 0 || !GetCommState(port(fd), &dcb)) return -1;
  dcb.BaudRate = static_cast<DWORD>(baud);
  if (!SetCommState(port(fd), &dcb)) return -1;
  return serialSpeed(fd) == baud ? 0 : -1;
}

int serialRaiseDtr(int fd) {
  return EscapeCommFunction(port(fd), SETDTR) ? 0 : -1;
}

int serialModemStatus(int fd) {
  DWORD bits = 0;
  if (!GetCommModemStatus(port(fd), &bits)) return -1;
  // The Windows bit values are the ones callers see on every platform.
  return static_cast<int>(bits & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON));
}

void serialPurge(int fd) {
  PurgeComm(port(fd), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

void serialPurgeInput(int fd) {
  PurgeComm(port(fd), PURGE_RXABORT | PURGE_RXCLEAR);
}

long serialRead(int fd, void* buf, size_t n) {
  DWORD got = 0;
  DWORD want = n > kQueueSize ? kQueueSize : static_cast<DWORD>(n);
  if (!ReadFile(port(fd), buf, want, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

int serialWrite(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    DWORD put = 0;
    DWORD chunk = n > kQueueSize ? kQueueSize : static_cast<DWORD>(n);
    if (!WriteFile(port(fd), p, chunk, &put, nullptr)) return -1;
    // Without a write time-out a write that succeeds has sent everything; Wine counts
    // such a write as 0 bytes.
    if (put == 0) put = chunk;
    p += put;
    n -= put;
  }
  return 0;
}

long serialLastError() {
  return static_cast<long>(GetLastError());
}

}  // namespace platform
