// The plain-text links: the gateway's pipe and a TCP peer. No framing, no checksum and
// no retries here: one command out, one answer back.
#include <errno.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "platform/clock.h"
#include "platform/linksocket.h"
#include "platform/msgpipe.h"
#include "vamorctl/internal.h"

namespace vamorctl {
namespace {

constexpr size_t kPipePathMax = 611;
constexpr size_t kHostMax = 511;
constexpr size_t kLineMax = 511;  // command characters sent per line
constexpr int kDefaultPort = 1500;

// Longest wait for one whole answer on the pipe and TCP links, however it arrives. A
// gateway answers at once unless it waits on the printer's serial line, and there it
// gives up by itself: about 7.5 s for a silent printer, about 12.5 s for one that stays
// busy. 15 s lets the gateway's own verdict through, while a stalled or trickling peer
// costs no more than that per command.
constexpr int kAnswerLimitMs = 15000;
int answerLimitMs = kAnswerLimitMs;

// Milliseconds left of the answer time limit that started at `start`.
int answerTimeLeft(uint32_t start) {
  return answerLimitMs - static_cast<int>(platform::tickMs() - start);
}

// The exchange decided the result itself: the text says so.
ExchangeResult decided(char* answer, int result) {
  statusAnswer(answer, result);
  return linkResult(result);
}

int noSpeed() {
  return -1;
}
int noModem() {
  return 255;
}

// ---- pipe -------------------------------------------------------------------------

struct PipeState {
  std::array<char, kPipePathMax + 1> path{};
  int fd = -1;
};

PipeState pipe;

// Only a gateway of this user (or the system's own) is spoken to; a refusal is logged.
int pipeConnect() {
  char why[4200];
  int fd = platform::pipeConnect(pipe.path.data(), why, sizeof why);
  if (fd < 0 && why[0] != '\0') vamorLogGeneral("pipeOpen, %s, refused", why);
  return fd;
}

void pipeCloseFd() {
  if (pipe.fd >= 0) platform::pipeClose(pipe.fd);
  pipe.fd = -1;
}

int pipeIsOpen() {
  return pipe.fd >= 0 ? 1 : 0;
}

ExchangeResult pipeExchange(AnswerRecord* record, const char* command) {
  char* answer = record->text;
  size_t len = strlen(command);
  // One reopen per command: a peer that takes the connection and drops it at once must
  // not keep the caller in a loop.
  bool reopened = false;
  for (;;) {
    long sent = pipe.fd >= 0 ? platform::pipeSend(pipe.fd, command, len) : -1;
    if (sent == static_cast<long>(len)) break;
    pipeCloseFd();
    if (!reopened) {
      pipe.fd = pipeConnect();
      reopened = true;
    }
    if (pipe.fd < 0) return decided(answer, VAMOR_RC_NOT_OPEN);
  }
  logRaw(Direction::Out, command, len);
  // One message is one whole answer, so one wait bounds it. A late answer must not be
  // taken for the next command's: the link starts afresh.
  int ready = platform::pipeWaitReadable(pipe.fd, answerLimitMs);
  if (ready == 0) {
    pipeCloseFd();
    return decided(answer, VAMOR_RC_TIMEOUT);
  }
  bool truncated = false;
  long got = ready < 0 ? -1 : platform::pipeRecv(pipe.fd, answer, sizeof record->text, &truncated);
  if (got <= 0) {
    answer[0] = '\0';
    return answered();
  }
  logRaw(Direction::In, answer, static_cast<size_t>(got));
  if (answer[got - 1] == '\n') --got;
  // The rest of a message that did not fit is gone, so the link stays in step.
  if (truncated || got > VAMOR_ANSWER_LEN) return decided(answer, VAMOR_RC_OVERFLOW);
  answer[got] = '\0';
  return answered();
}

void pipeClose() {
  pipeCloseFd();
}

// ---- TCP ----------------------------------------------------------------------------

struct TcpState {
  std::array<char, kHostMax + 1> host{};
  int port = 0;
  int fd = -1;
};

TcpState tcp;

// Time a peer may pause inside one answer before what has come counts as the answer.
constexpr int kAnswerPauseMs = 250;

// Steps 3-5 of opening: socket, resolve, connect. Messages as the socket layer gives them.
int tcpConnectNow() {
  int fd = platform::tcpSocket();
  if (fd < 0) {
    perror("socket");
    return -1;
  }
  const char* why = nullptr;
  int rc = platform::tcpConnect(fd, tcp.host.data(), tcp.port, &why);
  if (rc != 0) {
    if (rc == -2) {
      fprintf(stderr, "connect: %s: %s\n", tcp.host.data(), why ? why : "unknown host");
    } else {
      perror("connect");
    }
    platform::socketClose(fd);
    return -1;
  }
  tcp.fd = fd;
  return 0;
}

void tcpCloseFd() {
  if (tcp.fd < 0) return;
  platform::tcpShutdown(tcp.fd);
  platform::socketClose(tcp.fd);
  tcp.fd = -1;
}

int tcpIsOpen() {
  return tcp.port > 0 ? 1 : 0;
}

// Where a received answer ends: the first CR or LF after some other character.
const char* lineEnd(const char* text, size_t n) {
  size_t i = 0;
  while (i < n && (text[i] == '\r' || text[i] == '\n')) ++i;
  for (; i < n; ++i) {
    if (text[i] == '\r' || text[i] == '\n') return text + i;
  }
  return nullptr;
}

ExchangeResult tcpExchange(AnswerRecord* record, const char* command) {
  char* answer = record->text;
  bool readable = false, writable = false, exceptional = false;
  bool fresh = tcp.fd < 0 ||
               platform::socketState(tcp.fd, &readable, &writable, &exceptional) != 0 || readable ||
               exceptional;
  if (fresh) {
    // Readable before anything was sent: the peer closed or left stale data.
    tcpCloseFd();
    if (tcp.port <= 0 || tcpConnectNow() != 0) return decided(answer, VAMOR_RC_NOT_OPEN);
  }
  char line[VAMOR_COMMAND_LEN + 2];
  int n = snprintf(line, sizeof line, "%.*s\n", static_cast<int>(kLineMax), command);
  size_t lineLen = static_cast<size_t>(n);
  if (platform::socketSend(tcp.fd, line, lineLen) != static_cast<long>(lineLen)) {
    snprintf(answer, VAMOR_ANSWER_LEN + 1, "RC=%03d", VAMOR_RC_NOT_OPEN);
    return linkResult(VAMOR_RC_NOT_OPEN);
  }
  logRaw(Direction::Out, line, lineLen);

  // A stream keeps no message boundaries: gather until the line end has come, the peer
  // closed, or it paused too long after the first bytes. The time limit is for the whole
  // answer, so a peer that trickles cannot stretch it; one byte past the answer text
  // without a line end makes the answer too long. Either way the rest of it is still on
  // its way, so the link starts afresh.
  const size_t room = sizeof record->text;
  const uint32_t start = platform::tickMs();
  size_t have = 0;
  for (;;) {
    int left = answerTimeLeft(start);
    int wait = have == 0 ? left : std::min(left, kAnswerPauseMs);
    int ready = left > 0 ? platform::socketWaitReadable(tcp.fd, wait) : 0;
    if (ready == 0) {
      if (have > 0 && wait < left) break;  // the peer paused: what came is the answer
      tcpCloseFd();
      return decided(answer, VAMOR_RC_TIMEOUT);
    }
    long got = ready < 0 ? -1 : platform::socketRecv(tcp.fd, answer + have, room - have);
    if (got < 0 && have == 0) {
      snprintf(answer, VAMOR_ANSWER_LEN + 1, "RC=%03d", VAMOR_RC_NOT_OPEN);
      return linkResult(VAMOR_RC_NOT_OPEN);
    }
    if (got <= 0) break;
    logRaw(Direction::In, answer + have, static_cast<size_t>(got));
    have += static_cast<size_t>(got);
    if (lineEnd(answer, have)) break;
    if (have == room) {
      tcpCloseFd();
      return decided(answer, VAMOR_RC_OVERFLOW);
    }
  }
  if (const char* end = lineEnd(answer, have)) have = static_cast<size_t>(end - answer);
  answer[have] = '\0';
  return answered();
}

void tcpClose() {
  if (tcp.port > 0) tcpCloseFd();
}

}  // namespace

void setAnswerLimitMs(int ms) {
  answerLimitMs = ms > 0 ? ms : kAnswerLimitMs;
}

namespace {

int pipeOpen(std::string_view path, int) {
  pipeCloseFd();
  if (path.empty()) path = "//./pipe/vamor";
  if (path.size() > kPipePathMax || path.find('\0') != std::string_view::npos) {
    pipe.path[0] = '\0';
    return 0;
  }
  path.copy(pipe.path.data(), path.size());
  pipe.path[path.size()] = '\0';
  pipe.fd = pipeConnect();
  return pipe.fd >= 0 ? 1 : 0;
}

int tcpOpen(std::string_view rest, int) {
  tcpCloseFd();
  // Until the name parses, no peer is configured.
  tcp.port = 0;
  if (platform::socketStartup() != 0) {
    perror("startup");
    return 0;
  }
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  size_t colon = rest.find(':');
  std::string_view host = rest.substr(0, colon);
  rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  while (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
  int port = 0;
  if (!rest.empty()) {
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
    if (ec != std::errc() || p != rest.data() + rest.size() || port < 0 || port > 65535) {
      return 0;
    }
  }
  if (host.size() > kHostMax || host.find('\0') != std::string_view::npos) return 0;
  if (host.empty()) host = "localhost";
  host.copy(tcp.host.data(), host.size());
  tcp.host[host.size()] = '\0';
  tcp.port = port == 0 ? kDefaultPort : port;
  return tcpConnectNow() == 0 ? 1 : 0;
}

}  // namespace

const Link pipeLink = {pipeOpen, pipeIsOpen, noSpeed, noModem, pipeExchange, pipeClose};
const Link tcpLink = {tcpOpen, tcpIsOpen, noSpeed, noModem, tcpExchange, tcpClose};

}  // namespace vamorctl
