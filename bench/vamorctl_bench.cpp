// Command round trips of libvamorctl over the gateway pipe next to a raw SOCK_SEQPACKET
// ping-pong of the same message sizes, both against the same local echo peer; and the
// CPU time the serial path spends while it waits one second for a silent printer.
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "codec/crc.h"
#include "vamorctl/vamorctl.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char kCommand[] = "EJRD=1;512";
// Sent without its NUL (sizeof - 1), as is kCommand in the raw loop.
constexpr const char kAnswer[] = "EJRD=1;512;SGVsbG8gd29ybGQsIHRoaXMgaXMgYSBqb3VybmFsIGNodW5rLg**";
constexpr double kSeconds = 2.0;

// Answers every message on every connection with kAnswer until stopped.
struct EchoPeer {
  int listenFd = -1;
  std::atomic<bool> stop{false};
  std::thread thread;

  // The socket is bound and listening before the thread starts, so a client can connect as soon as
  // the constructor returns.
  explicit EchoPeer(const std::string& path) {
    listenFd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listenFd, 4) != 0) {
      perror("peer");
      exit(1);
    }
    thread = std::thread([this] {
      while (!stop) {
        pollfd p{listenFd, POLLIN, 0};
        // The 50 ms limit lets the loop see `stop` when no client comes.
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept(listenFd, nullptr, nullptr);
        char buf[4096];
        // One connection is served until its client closes it, so rawRate must close its socket
        // before libraryRate can get answers.
        while (!stop && recv(fd, buf, sizeof buf, 0) > 0) {
          send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
        }
        close(fd);
      }
    });
  }
  // The thread uses listenFd, so it is joined before the descriptor is closed. The clients must
  // have hung up by then: a thread blocked in recv does not look at `stop`, and the join would
  // wait for it.
  ~EchoPeer() {
    stop = true;
    thread.join();
    close(listenFd);
  }
};

// Keeps one message in flight at a time, as a command and its answer do, so the rate measures
// latency and not how much the socket can queue.
double rawRate(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    perror("raw connect");
    exit(1);
  }
  char buf[2048];
  long n = 0;
  auto start = Clock::now();
  auto end = start + std::chrono::duration<double>(kSeconds);
  while (Clock::now() < end) {
    send(fd, kCommand, sizeof kCommand - 1, MSG_NOSIGNAL);
    // A lost peer ends the loop early; the rate still holds, since it divides by the time really
    // spent.
    if (recv(fd, buf, sizeof buf, 0) <= 0) break;
    ++n;
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);
  return n / s;
}

double libraryRate() {
  if (!vamorOpen("kuv:", 0)) {
    fprintf(stderr, "vamorOpen failed\n");
    exit(1);
  }
  static AnswerRecord rec;
  long n = 0;
  auto start = Clock::now();
  auto end = start + std::chrono::duration<double>(kSeconds);
  while (Clock::now() < end) {
    if (vamorCommand2(&rec, kCommand) != SEVERITY_OK) break;
    ++n;
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  vamorClose();
  return n / s;
}

// RUSAGE_THREAD counts the calling thread alone, so the work of the simulated printer's thread
// stays out of the figure.
double threadCpuSeconds() {
  rusage ru;
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A printer that acknowledges at once and answers one second later.
void serialWait() {
  int master, slave;
  char name[256];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    perror("openpty");
    return;
  }
  std::thread printer([master] {
    char buf[1024];
    pollfd p{master, POLLIN, 0};
    // The time limit lets the thread end, and the join below return, even if the port fails to
    // open and no command arrives.
    if (poll(&p, 1, 5000) <= 0 || read(master, buf, sizeof buf) <= 0) return;
    char ack = 0x06;
    if (write(master, &ack, 1) != 1) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string frame = std::string("\x02") + "RC=0" + "\x03";
    char crc[3];
    // Two hex digits and the NUL. The check value covers the whole frame so far, including the
    // 0x02 and 0x03 bytes around the text.
    snprintf(crc, sizeof crc, "%02x",
             crc8(reinterpret_cast<const unsigned char*>(frame.data()), frame.size()));
    frame += crc;
    if (write(master, frame.data(), frame.size()) < 0) return;
  });
  std::string port = std::string("com:") + name;
  static AnswerRecord rec;
  if (vamorOpen(port.c_str(), 9600)) {
    double cpu0 = threadCpuSeconds();
    auto t0 = Clock::now();
    int severity = vamorCommand2(&rec, "?ST");
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = threadCpuSeconds() - cpu0;
    // CPU time as a share of the wait: 10 ms over a wall time of 1 s prints as 1.00%.
    printf("serial wait: %.3f s wall, %.1f ms CPU (%.2f%%), severity %d\n", wall, cpu * 1000,
           100 * cpu / wall, severity);
    vamorClose();
  }
  // The thread still uses master until it ends, so the join comes before the close. Holding slave
  // open until here keeps the terminal pair alive after the library closes its own end.
  printer.join();
  close(master);
  close(slave);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/vamorbench.XXXXXX";
  const char* dir = mkdtemp(tmpl);
  // Set before libraryRate opens the port, and naming the directory where the peer puts its
  // socket.
  setenv("VAMOR_PIPE_DIR", dir, 1);
  std::string path = std::string(dir) + "/vamor";
  {
    // The inner block ends the peer, and with it its thread, before the socket file is removed.
    EchoPeer peer(path);
    double raw = rawRate(path);
    double lib = libraryRate();
    printf("raw seqpacket ping-pong: %10.0f round trips/s\n", raw);
    printf("vamorCommand over pipe:  %10.0f round trips/s\n", lib);
    printf("ratio: %.2f (target >= 0.70)\n", lib / raw);
  }
  // rmdir takes only an empty directory, so the socket file goes first.
  unlink(path.c_str());
  rmdir(dir);
  serialWait();
  return 0;
}
