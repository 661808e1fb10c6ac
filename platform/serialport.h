// The serial line: a tty opened exclusively, raw, non-blocking; reads return at once
// with what has arrived. Modem bits are reported in the Windows values.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

inline constexpr int MSR_CTS = 0x10;
inline constexpr int MSR_DSR = 0x20;
inline constexpr int MSR_RING = 0x40;
inline constexpr int MSR_RLSD = 0x80;

struct SerialMode {
  int baud;      // 0 keeps the line's current rate
  char parity;   // 'N', 'E', 'O', 'M' or 'S'
  int dataBits;  // 5..8
  int stopBits;  // 1 or 2 (1.5 is taken as 2)
};

// Parses "baud,parity,data,stop", for example "9600,N,8,1". False on any fault.
bool parseSerialMode(std::string_view text, SerialMode* out);

// "COMn" (any case, n 1..256) is the system's device of port n; "com:PATH" is PATH. 0 on
// success, -1 when the name has neither form or the path does not fit.
int serialDevicePath(std::string_view portName, char* out, size_t outSize);
// The system's device of port COMn: /dev/ttyS(n-1) on Linux, \\.\COMn on Windows. 0, or
// -1 when it does not fit.
int serialPortDevice(int number, char* out, size_t outSize);

int serialOpen(const char* path);  // descriptor, or -1 with errno
int serialClose(int fd);
// Raw mode, no flow control, CLOCAL|CREAD, VMIN=0, VTIME=0, then the mode. 0 or -1.
int serialSetup(int fd, const SerialMode& mode);
int serialSpeed(int fd);                             // rate read back, -1 on failure
int serialSetSpeed(int fd, int baud);                // 0, or -1 when the line refuses the rate
int serialRaiseDtr(int fd);                          // 0 or -1
int serialModemStatus(int fd);                       // MSR_* bits, or -1
void serialPurge(int fd);                            // drops queued input and output
void serialPurgeInput(int fd);                       // drops queued input only
long serialRead(int fd, void* buf, size_t n);        // bytes read, 0 when none, -1 error
int serialWrite(int fd, const void* buf, size_t n);  // 0 when all went out, else -1
// The system's code for the last failure of these calls (errno; on Windows GetLastError).
long serialLastError();

}  // namespace platform
