// The plain-text links: the gateway's pipe and a TCP peer. No framing, no checksum and
// no retries here: one command out, one answer back.
#include <stdio.h>

#include <array>
#include <charconv>
#include <cstring>

#include "internal.h"
#include "linksocket.h"
#include "pipepath.h"

namespace vamorctl {
namespace {

constexpr size_t kPipePathMax = 611;
constexpr size_t kHostMax = 511;
constexpr size_t kLineMax = 511;  // command characters sent per line
constexpr int kDefaultPort = 1500;
constexpr size_t kSocketPathMax = 4096;

void notOpenAnswer(char* answer) {
  snprintf(answer, VAMOR_ANSWER_LEN + 1, "RC=%d;NOP", VAMOR_RC_NOT_OPEN);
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

int pipeConnect() {
  char socketPath[kSocketPathMax];
  if (platform::pipeSocketPath(pipe.path.data(), socketPath, sizeof socketPath) != 0) return -1;
  return platform::seqpacketConnect(socketPath);
}

void pipeCloseFd() {
  if (pipe.fd >= 0) platform::socketClose(pipe.fd);
  pipe.fd = -1;
}

int pipeIsOpen() {
  return pipe.fd >= 0 ? 1 : 0;
}

bool pipeExchange(AnswerRecord* record, const char* command, int* code) {
  char* answer = record->text;
  size_t len = strlen(command);
  // One reopen per command: a peer that takes the connection and drops it at once must
  // not keep the caller in a loop.
  bool reopened = false;
  for (;;) {
    long sent = pipe.fd >= 0 ? platform::socketSend(pipe.fd, command, len) : -1;
    if (sent == static_cast<long>(len)) break;
    pipeCloseFd();
    if (!reopened) {
      pipe.fd = pipeConnect();
      reopened = true;
    }
    if (pipe.fd < 0) {
      notOpenAnswer(answer);
      *code = VAMOR_RC_NOT_OPEN;
      return true;
    }
  }
  logRaw(Direction::Out, command, len);
  long got = platform::socketRecv(pipe.fd, answer, VAMOR_ANSWER_LEN);
  if (got <= 0) {
    answer[0] = '\0';
    return false;
  }
  logRaw(Direction::In, answer, static_cast<size_t>(got));
  if (answer[got - 1] == '\n') --got;
  answer[got] = '\0';
  return false;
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

bool tcpExchange(AnswerRecord* record, const char* command, int* code) {
  char* answer = record->text;
  bool readable = false, writable = false, exceptional = false;
  bool fresh = tcp.fd < 0 ||
               platform::socketState(tcp.fd, &readable, &writable, &exceptional) != 0 || readable ||
               exceptional;
  if (fresh) {
    // Readable before anything was sent: the peer closed or left stale data.
    tcpCloseFd();
    if (tcp.port <= 0 || tcpConnectNow() != 0) {
      notOpenAnswer(answer);
      *code = VAMOR_RC_NOT_OPEN;
      return true;
    }
  }
  char line[VAMOR_COMMAND_LEN + 2];
  int n = snprintf(line, sizeof line, "%.*s\n", static_cast<int>(kLineMax), command);
  size_t lineLen = static_cast<size_t>(n);
  if (platform::socketSend(tcp.fd, line, lineLen) != static_cast<long>(lineLen)) {
    snprintf(answer, VAMOR_ANSWER_LEN + 1, "RC=%03d", VAMOR_RC_NOT_OPEN);
    *code = VAMOR_RC_NOT_OPEN;
    return true;
  }
  logRaw(Direction::Out, line, lineLen);

  // A stream keeps no message boundaries: gather until the line end has come, the
  // answer is full, the peer closed, or it paused too long after the first bytes.
  size_t have = 0;
  for (;;) {
    long got = platform::socketRecv(tcp.fd, answer + have, VAMOR_ANSWER_LEN - have);
    if (got < 0 && have == 0) {
      snprintf(answer, VAMOR_ANSWER_LEN + 1, "RC=%03d", VAMOR_RC_NOT_OPEN);
      *code = VAMOR_RC_NOT_OPEN;
      return true;
    }
    if (got <= 0) break;
    logRaw(Direction::In, answer + have, static_cast<size_t>(got));
    have += static_cast<size_t>(got);
    if (have >= VAMOR_ANSWER_LEN || lineEnd(answer, have)) break;
    if (platform::socketWaitReadable(tcp.fd, kAnswerPauseMs) != 1) break;
  }
  answer[have] = '\0';
  if (const char* end = lineEnd(answer, have)) answer[end - answer] = '\0';
  return false;
}

void tcpClose() {
  if (tcp.port > 0) tcpCloseFd();
}

}  // namespace

const Link pipeLink = {pipeIsOpen, noSpeed, noModem, pipeExchange, pipeClose};
const Link tcpLink = {tcpIsOpen, noSpeed, noModem, tcpExchange, tcpClose};

int pipeOpen(std::string_view path) {
  setLink(&pipeLink);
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

int tcpOpen(std::string_view rest) {
  setLink(&tcpLink);
  tcpCloseFd();
  // Until the name parses, no peer is configured.
  tcp.port = 0;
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

}  // namespace vamorctl
