#include "gateway/service.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway/kuvcommands.h"
#include "platform/clock.h"
#include "platform/gatewaylink.h"

namespace kuv {
namespace {

constexpr size_t kMaxCommandText = 4096;  // the host sends at most 512; longer is refused
const char* const kTooLong = "RC=19";

// One client at a time, so one that stalls holds up every other. The library sends its
// next command as soon as it has the answer, and when it was dropped in a pause of its
// caller it connects again by itself; so a client gets this long from its connection or
// its last answer to its next whole command (a part of a line does not count) ...
constexpr int kClientIdleMs = 5000;
// ... and this long to take in one answer.
constexpr int kAnswerSendMs = 5000;

struct Link {
  int h = -1;
  Link() = default;
  explicit Link(int handle) : h(handle) {}
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link() { reset(); }
  void reset(int handle = -1) {
    if (h >= 0) platform::serverClose(h);
    h = handle;
  }
};

// What one request of a client came to.
enum class Served {
  partial,   // no whole command yet
  answered,  // one or more commands answered
  gone,      // the client hung up or failed
  stalled,   // the client did not take its answer in time
};

Served sendAnswer(int fd, const std::string& s) {
  if (platform::serverSendWithin(fd, s.data(), s.size(), kAnswerSendMs) ==
      static_cast<long>(s.size())) {
    return Served::answered;
  }
  return errno == ETIMEDOUT ? Served::stalled : Served::gone;
}

// One pipe message.
Served pipeRequest(int fd, Backend* backend) {
  char buf[kMaxCommandText];
  bool truncated = false;
  long n = platform::serverRecvMessage(fd, buf, sizeof buf, &truncated);
  if (n <= 0) return Served::gone;
  std::string reply =
      truncated ? kTooLong : backend->answer(std::string_view(buf, static_cast<size_t>(n)));
  return sendAnswer(fd, reply);
}

// Whatever TCP bytes arrived; every complete line is answered.
Served tcpRequest(int fd, Backend* backend, std::string* pending, bool* skipping) {
  char buf[2048];
  long n = platform::serverRecv(fd, buf, sizeof buf);
  if (n <= 0) return Served::gone;
  pending->append(buf, static_cast<size_t>(n));
  Served served = Served::partial;
  for (size_t nl; (nl = pending->find('\n')) != std::string::npos;) {
    std::string line = pending->substr(0, nl);
    pending->erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string reply = *skipping ? kTooLong : backend->answer(line);
    *skipping = false;
    served = sendAnswer(fd, reply + "\n");
    if (served != Served::answered) return served;
  }
  if (pending->size() > kMaxCommandText) {
    pending->clear();
    *skipping = true;  // answered once its line ends
  }
  return served;
}

}  // namespace

bool parseInt(const char* text, long lo, long hi, long* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool serveOption(int argc, char** argv, int* i, ServeOptions* opt, bool* bad) {
  std::string a = argv[*i];
  if (a == "--no-pipe") {
    opt->pipe = false;
    return true;
  }
  if (a != "--pipe" && a != "--tcp") return false;
  if (*i + 1 >= argc) {
    *bad = true;
    return true;
  }
  const char* v = argv[++*i];
  if (a == "--pipe") {
    // A bare name is a pipe name; anything with a separator is taken as it stands.
    opt->pipeName = strpbrk(v, "/\\") ? v : std::string("//./pipe/") + v;
    *bad = !*v;
  } else {
    long port = 0;
    *bad = !parseInt(v, 0, 65535, &port);
    opt->tcpPort = static_cast<int>(port);
  }
  return true;
}

int serve(const ServeOptions& opt, Backend* backend, FILE* announce) {
  Link stop(platform::serverStopHandle());
  if (stop.h < 0) {
    perror("kuv: signals");
    return 1;
  }
  char path[4096] = "";
  int pipeListener = -1;
  Link tcp;
  if (opt.pipe) {
    char why[4200];
    pipeListener =
        platform::serverPipeListen(opt.pipeName.c_str(), path, sizeof path, why, sizeof why);
    if (pipeListener < 0) {
      fprintf(announce, "kuv: %s\n", why);
      return 1;
    }
    fprintf(announce, "pipe: %s\n", path);
  }
  if (opt.tcpPort >= 0) {
    int port = 0;
    tcp.reset(platform::serverTcpListen(opt.tcpPort, &port));
    if (tcp.h < 0) {
      fprintf(announce, "kuv: tcp port %d: %s\n", opt.tcpPort, strerror(errno));
      platform::serverPipeClose(pipeListener, path);
      return 1;
    }
    fprintf(announce, "tcp: 127.0.0.1:%d\n", port);
  }
  fprintf(announce, "ready\n");
  fflush(announce);

  Link client;
  bool clientIsTcp = false, skipping = false;
  std::string pending;
  uint32_t clientMark = 0;  // the client's connection or its last answer
  for (;;) {
    int handles[3] = {stop.h, -1, -1};
    int waitMs = -1;
    if (client.h >= 0) {
      handles[1] = client.h;
      waitMs = std::max(0, kClientIdleMs - static_cast<int>(platform::tickMs() - clientMark));
    } else {
      handles[1] = pipeListener;
      handles[2] = tcp.h;
    }
    int ready = platform::serverWait(handles, waitMs);
    if (ready == 0 || ready < 0) break;
    if (ready == 3) {
      fprintf(stderr, "kuv: client dropped: no command for %d s\n", kClientIdleMs / 1000);
      client.reset();
      continue;
    }
    if (client.h < 0) {
      // One client at a time: the others wait their turn.
      client.reset(platform::serverAccept(handles[ready]));
      clientIsTcp = ready == 2;
      pending.clear();
      skipping = false;
      clientMark = platform::tickMs();
      continue;
    }
    Served served = clientIsTcp ? tcpRequest(client.h, backend, &pending, &skipping)
                                : pipeRequest(client.h, backend);
    if (served == Served::answered) {
      clientMark = platform::tickMs();
    } else if (served == Served::stalled) {
      fprintf(stderr, "kuv: client dropped: answer not taken in %d s\n", kAnswerSendMs / 1000);
      client.reset();
    } else if (served == Served::gone) {
      client.reset();
    }
  }
  if (int signal = platform::serverStopSignal(stop.h))
    fprintf(announce, "stopped by signal %d\n", signal);
  client.reset();
  platform::serverPipeClose(pipeListener, path);
  fflush(announce);
  return 0;
}

}  // namespace kuv
