#include "download/outfile.h"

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
#include <string_view>

namespace {

constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[std::size(cleanupSignals)];

// The temporary file a signal must remove. A handler may only read plain memory and call
// async-signal-safe functions, so the name lives in a fixed buffer, not in a std::string.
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

// Blocks the cleanup signals while a temporary file and its registration change
// together, so a signal never finds a file that is not registered yet or any more.
struct SignalBlock {
  sigset_t saved;
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanupSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &saved);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
};

// Both called with the cleanup signals blocked.
void registerTemp(const std::string& name) {
  signalTempSet = 0;
  if (name.size() >= sizeof signalTemp) return;  // longer than any path open() takes
  memcpy(signalTemp, name.c_str(), name.size() + 1);
  signalTempSet = 1;
}

void unregisterTemp(const std::string& name) {
  if (signalTempSet && name == signalTemp) signalTempSet = 0;
}

// 0 when nothing is at path or a regular file is; a link, a directory or any other kind
// of file is never followed nor replaced, whatever it points to.
int checkTarget(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
  if (S_ISREG(st.st_mode)) return 0;
  errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
  return -1;
}

// ".NAME.XXXXXX" beside the target, so the rename stays on one file system; hidden, and
// never the final name of a journal or -D file (".ej", ".asc", ".gz"): the random part
// holds no ".".
std::string tempName(std::string_view target) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  size_t slash = target.rfind('/');
  size_t baseAt = slash == std::string_view::npos ? 0 : slash + 1;
  std::string name(target.substr(0, baseAt));
  name += '.';
  name += target.substr(baseAt);
  name += '.';
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No entropy yet: a name of its own per attempt is enough, O_EXCL does the rest.
    static unsigned long counter = 0;
    unsigned long seed = static_cast<unsigned long>(getpid()) * 1000003ul + ++counter;
    for (auto& r : random) {
      r = static_cast<unsigned char>(seed);
      seed >>= 8;
    }
  }
  for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
  return name;
}

}  // namespace

OutputFile::~OutputFile() {
  outputDiscard(this);
}

int outputCreate(OutputFile* f, const char* target) {
  outputDiscard(f);
  if (checkTarget(target) != 0) return -1;
  f->target = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = tempName(f->target);
    SignalBlock block;
    // Never executable, whatever mode an earlier file of that name had.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      f->fd.reset(fd);
      f->temp = std::move(name);
      registerTemp(f->temp);
      return 0;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int outputWrite(OutputFile* f, const void* data, size_t len, unsigned long offset) {
  if (offset > static_cast<unsigned long>(INT64_MAX) - len) {
    errno = EFBIG;
    return -1;
  }
  ssize_t n = pwrite(f->fd.get(), data, len, static_cast<off_t>(offset));
  if (n == static_cast<ssize_t>(len)) return 0;
  if (n >= 0) errno = ENOSPC;
  return -1;
}

int outputCommit(OutputFile* f) {
  if (f->temp.empty()) {
    errno = EBADF;
    return -1;
  }
  // Checked again at the end: the target may have changed during the transfer. rename()
  // itself replaces a link rather than following it, so nothing is written through one.
  SignalBlock block;
  if (close(f->fd.release()) != 0 || checkTarget(f->target.c_str()) != 0 ||
      rename(f->temp.c_str(), f->target.c_str()) != 0) {
    int saved = errno;
    outputDiscard(f);
    errno = saved;
    return -1;
  }
  unregisterTemp(f->temp);
  f->temp.clear();
  return 0;
}

void outputDiscard(OutputFile* f) {
  SignalBlock block;
  f->fd.reset();
  if (!f->temp.empty()) {
    unlink(f->temp.c_str());
    unregisterTemp(f->temp);
  }
  f->temp.clear();
}

void outputRemoveOnSignals() {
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
