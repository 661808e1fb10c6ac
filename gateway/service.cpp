#include "gateway/service.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway/kuvcommands.h"
#include "platform/clock.h"
#include "platform/linksocket.h"
#include "platform/pipepath.h"
#include "platform/serversocket.h"
#include "platform/stopsignal.h"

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

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset(int f = -1) {
    if (fd >= 0) close(fd);
    fd = f;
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
  if (platform::socketSendWithin(fd, s.data(), s.size(), kAnswerSendMs) ==
      static_cast<long>(s.size())) {
    return Served::answered;
  }
  return errno == ETIMEDOUT ? Served::stalled : Served::gone;
}

// One pipe message.
Served pipeRequest(int fd, Backend* backend) {
  char buf[kMaxCommandText];
  bool truncated = false;
  long n = platform::seqpacketRecv(fd, buf, sizeof buf, &truncated);
  if (n <= 0) return Served::gone;
  std::string reply =
      truncated ? kTooLong : backend->answer(std::string_view(buf, static_cast<size_t>(n)));
  return sendAnswer(fd, reply);
}

// Whatever TCP bytes arrived; every complete line is answered.
Served tcpRequest(int fd, Backend* backend, std::string* pending, bool* skipping) {
  char buf[2048];
  long n = platform::socketRecv(fd, buf, sizeof buf);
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
  Fd stop(platform::stopSignalFd());
  if (stop.fd < 0) {
    perror("kuv: signals");
    return 1;
  }
  char path[4096] = "";
  Fd pipeFd, tcpFd;
  if (opt.pipe) {
    if (platform::pipeSocketPath(opt.pipeName, path, sizeof path) != 0) {
      fprintf(announce, "kuv: bad pipe name %s\n", opt.pipeName.c_str());
      return 1;
    }
    char dir[4096];
    bool mapped = path != opt.pipeName && platform::pipeDirectory(dir, sizeof dir) == 0;
    if (mapped && platform::preparePipeDirectory(dir) != 0) {
      fprintf(announce, "kuv: pipe directory %s: %s\n", dir,
              errno == EPERM ? "owned by another user" : strerror(errno));
      return 1;
    }
    pipeFd.reset(platform::seqpacketListen(path));
    if (pipeFd.fd < 0) {
      fprintf(announce, "kuv: %s: %s\n", path,
              errno == EADDRINUSE ? "another gateway serves it" : strerror(errno));
      return 1;
    }
    fprintf(announce, "pipe: %s\n", path);
  }
  if (opt.tcpPort >= 0) {
    int port = 0;
    tcpFd.reset(platform::tcpListen(nullptr, opt.tcpPort, &port));
    if (tcpFd.fd < 0) {
      fprintf(announce, "kuv: tcp port %d: %s\n", opt.tcpPort, strerror(errno));
      if (pipeFd.fd >= 0) platform::seqpacketUnlink(pipeFd.fd, path);
      return 1;
    }
    fprintf(announce, "tcp: 127.0.0.1:%d\n", port);
  }
  fprintf(announce, "ready\n");
  fflush(announce);

  Fd client;
  bool clientIsTcp = false, skipping = false;
  std::string pending;
  uint32_t clientMark = 0;  // the client's connection or its last answer
  for (;;) {
    int fds[3] = {stop.fd, -1, -1};
    int waitMs = -1;
    if (client.fd >= 0) {
      fds[1] = client.fd;
      waitMs = std::max(0, kClientIdleMs - static_cast<int>(platform::tickMs() - clientMark));
    } else {
      fds[1] = pipeFd.fd;
      fds[2] = tcpFd.fd;
    }
    int ready = platform::waitReadable(fds, waitMs);
    if (ready == 0 || ready < 0) break;
    if (ready == 3) {
      fprintf(stderr, "kuv: client dropped: no command for %d s\n", kClientIdleMs / 1000);
      client.reset();
      continue;
    }
    if (client.fd < 0) {
      // One client at a time: the others wait in the listen queue.
      client.reset(platform::acceptClient(fds[ready]));
      clientIsTcp = ready == 2;
      pending.clear();
      skipping = false;
      clientMark = platform::tickMs();
      continue;
    }
    Served served = clientIsTcp ? tcpRequest(client.fd, backend, &pending, &skipping)
                                : pipeRequest(client.fd, backend);
    if (served == Served::answered) {
      clientMark = platform::tickMs();
    } else if (served == Served::stalled) {
      fprintf(stderr, "kuv: client dropped: answer not taken in %d s\n", kAnswerSendMs / 1000);
      client.reset();
    } else if (served == Served::gone) {
      client.reset();
    }
  }
  signalfd_siginfo info;
  if (read(stop.fd, &info, sizeof info) == sizeof info)
    fprintf(announce, "stopped by signal %u\n", info.ssi_signo);
  client.reset();
  if (pipeFd.fd >= 0) platform::seqpacketUnlink(pipeFd.fd, path);
  fflush(announce);
  return 0;
}

}  // namespace kuv
