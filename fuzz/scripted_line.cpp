#include "fuzz/scripted_line.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/linksocket.h"
#include "platform/serialport.h"

namespace scripted {
namespace {

constexpr int kSerialFd = 1000;
constexpr int kSocketFd = 1001;

struct Script {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t next = 0;  // start of the first line not yet sent
  size_t at = 0;    // the line being sent: bytes at ... end have arrived, unread
  size_t end = 0;
  bool sent = false;  // the host transmitted since the far side last answered
  Delivery delivery = Delivery::Stream;
  size_t chunk = 1;
  int baud = 9600;
};

Script script;

uint32_t now = 0;
uint32_t virtualTick() {
  return now;
}
void virtualSleep(unsigned ms) {
  now += ms;
}
const platform::Clock virtualClock = {virtualTick, virtualSleep};

size_t arrived() {
  return script.end - script.at;
}

// The far side answers the host's latest transmission with the next line of the script.
void answer() {
  const uint8_t* from = script.data + script.next;
  size_t left = script.size - script.next;
  const void* lf = std::memchr(from, '\n', left);
  size_t len = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - from) : left;
  script.at = script.next;
  script.end = script.next + len;
  script.next += lf ? len + 1 : len;
  script.sent = false;
}

long take(void* buf, size_t n) {
  if (arrived() == 0 && script.sent && script.next < script.size) answer();
  size_t len = std::min(arrived(), n);
  if (script.delivery == Delivery::Stream) len = std::min(len, script.chunk);
  std::memcpy(buf, script.data + script.at, len);
  // A message longer than the receive buffer loses its tail.
  script.at = script.delivery == Delivery::Messages ? script.end : script.at + len;
  return static_cast<long>(len);
}

void dropArrived() {
  script.at = script.end;
}

}  // namespace

void load(const uint8_t* data, size_t size, Delivery delivery, size_t chunk) {
  script = Script{};
  script.data = data;
  script.size = size;
  script.delivery = delivery;
  script.chunk = chunk == 0 ? 1 : chunk;
  now = 0;
  platform::setClock(&virtualClock);
}

bool exhausted() {
  return script.next >= script.size && arrived() == 0;
}

}  // namespace scripted

namespace platform {

using scripted::exhausted;
using scripted::kSerialFd;
using scripted::kSocketFd;
using scripted::script;

// ---- serial line: reads return at once with what has arrived ---------------------------

bool parseSerialMode(std::string_view, SerialMode* out) {
  *out = SerialMode{9600, 'N', 8, 1};
  return true;
}
int serialDevicePath(std::string_view portName, char* out, size_t outSize) {
  if (portName.size() >= outSize) return -1;
  portName.copy(out, portName.size());
  out[portName.size()] = '\0';
  return 0;
}
int serialOpen(const char*) {
  return kSerialFd;
}
int serialClose(int) {
  return 0;
}
int serialSetup(int, const SerialMode&) {
  return 0;
}
int serialSpeed(int) {
  return script.baud;
}
int serialSetSpeed(int, int baud) {
  script.baud = baud;
  return 0;
}
int serialRaiseDtr(int) {
  return 0;
}
int serialModemStatus(int) {
  return MSR_CTS | MSR_DSR;
}
void serialPurge(int) {
  scripted::dropArrived();
}
void serialPurgeInput(int) {
  scripted::dropArrived();
}
long serialRead(int, void* buf, size_t n) {
  return scripted::take(buf, n);
}
int serialWrite(int, const void*, size_t) {
  script.sent = true;
  return 0;
}
long serialLastError() {
  return 0;
}

// ---- sockets: the peer takes every command and hangs up when its script ends ----------

int seqpacketConnect(const char*) {
  return exhausted() ? -1 : kSocketFd;
}
int socketStartup() {
  return 0;
}
int tcpSocket() {
  return kSocketFd;
}
int tcpConnect(int, const char*, int, const char** why) {
  scripted::dropArrived();  // a new connection starts without the old one's data
  if (!exhausted()) return 0;
  *why = "script ended";
  return -1;
}
void tcpShutdown(int) {}
int socketState(int, bool* readable, bool* writable, bool* exceptional) {
  // Bytes left over from the last answer make the socket readable before a command.
  *readable = scripted::arrived() > 0;
  *writable = true;
  *exceptional = false;
  return 0;
}
int socketWaitReadable(int, int) {
  return scripted::arrived() > 0 ? 1 : 0;
}
long socketSend(int, const void*, size_t n) {
  if (exhausted()) return -1;
  script.sent = true;
  return static_cast<long>(n);
}
long socketRecv(int, void* buf, size_t n) {
  return scripted::take(buf, n);
}
int socketClose(int) {
  return 0;
}
long socketSendWithin(int fd, const void* buf, size_t n, int) {
  return socketSend(fd, buf, n);
}
long seqpacketRecv(int, void* buf, size_t n, bool* truncated) {
  *truncated = false;
  return scripted::take(buf, n);
}
int checkPeerUser(int, unsigned* uid) {
  *uid = 0;
  return 0;
}

// ---- console: no operator at the keyboard, and no terminal mode is touched ------------

void consoleInit() {}
bool kbhit() {
  return false;
}
int getch() {
  return -1;
}

}  // namespace platform
