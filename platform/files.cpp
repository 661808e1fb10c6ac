#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace platform {
namespace {

constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[std::size(cleanupSignals)];

// The file a signal must remove. A handler may only read plain memory and call
// async-signal-safe functions, so the name lives in a fixed buffer.
char signalTemp[PATH_MAX];
volatile sig_atomic_t signalTempSet = 0;

void onSignal(int sig) {
  if (signalTempSet) unlink(signalTemp);
  for (size_t i = 0; i < std::size(cleanupSignals); ++i) {
    const struct sigaction& old = previousActions[i];
    if (cleanupSignals[i] == sig && !(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL &&
        old.sa_handler != SIG_IGN)
      old.sa_handler(sig);
  }
  // Ends the program by the same signal, so whoever started it sees what happened.
  signal(sig, SIG_DFL);
  raise(sig);
}

int guardDepth = 0;
sigset_t guardSaved;

}  // namespace

int checkReplaceable(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
  if (S_ISREG(st.st_mode)) return 0;
  errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
  return -1;
}

int createNewFile(const char* path, int mode) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
              static_cast<mode_t>(mode));
}

int writeAt(int fd, const void* data, size_t len, unsigned long long offset) {
  if (offset > static_cast<unsigned long long>(INT64_MAX) - len) {
    errno = EFBIG;
    return -1;
  }
  ssize_t n = pwrite(fd, data, len, static_cast<off_t>(offset));
  if (n == static_cast<ssize_t>(len)) return 0;
  if (n >= 0) errno = ENOSPC;
  return -1;
}

int closeFile(int fd) {
  return close(fd);
}

int replaceFile(const char* from, const char* to) {
  return rename(from, to);
}

int removeFile(const char* path) {
  return unlink(path);
}

void randomBytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  if (getrandom(p, n, GRND_NONBLOCK) == static_cast<ssize_t>(n)) return;
  static unsigned long counter = 0;
  unsigned long seed = static_cast<unsigned long>(getpid()) * 1000003ul + ++counter;
  for (size_t i = 0; i < n; ++i) {
    p[i] = static_cast<unsigned char>(seed);
    seed = seed >> 8 | seed << 56;
  }
}

// Both called under an InterruptGuard.
void removeOnInterrupt(const char* path) {
  signalTempSet = 0;
  size_t len = strlen(path);
  if (len >= sizeof signalTemp) return;  // longer than any path open() takes
  memcpy(signalTemp, path, len + 1);
  signalTempSet = 1;
}

void keepOnInterrupt(const char* path) {
  if (signalTempSet && strcmp(path, signalTemp) == 0) signalTempSet = 0;
}

void installInterruptCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (size_t i = 0; i < std::size(cleanupSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // All three are held off while one is handled: the file is removed only once.
    for (int sig : cleanupSignals) sigaddset(&action.sa_mask, sig);
    if (sigaction(cleanupSignals[i], nullptr, &previousActions[i]) != 0 ||
        previousActions[i].sa_handler == SIG_IGN)
      continue;
    sigaction(cleanupSignals[i], &action, nullptr);
  }
}

InterruptGuard::InterruptGuard() {
  if (guardDepth++ > 0) return;
  sigset_t set;
  sigemptyset(&set);
  for (int sig : cleanupSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &guardSaved);
}

InterruptGuard::~InterruptGuard() {
  if (--guardDepth == 0) sigprocmask(SIG_SETMASK, &guardSaved, nullptr);
}

}  // namespace platform
