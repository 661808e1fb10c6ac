/*
 * Starts child processes with posix_spawnp and moves data through their pipes. spawn and
 * spawnPipeline both go through spawnWith, which queues one file action per standard stream, then
 * the directory change, then the closing of all higher descriptors; the child carries them out in
 * that order. The parent's pipe ends land in Child, and waitChild closes them and collects the
 * exit status. readAll and writeAll work on those ends in between, and runCapture chains spawn,
 * readAll and waitChild. Errors come back as errno values, not through errno.
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// A pipe end must not sit on 0, 1 or 2 (possible when the parent runs with a standard
// stream closed): redirecting another stream of the child onto that number would
// overwrite it before it is copied to its own place.
int liftAboveStdio(int fd) {
  // Numbers from 3 up, and a negative one from a failed call, pass through untouched.
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // close may change errno, and makePipe reads it to learn why fcntl failed.
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

int makePipe(UniqueFd* readEnd, UniqueFd* writeEnd) {
  int fds[2];
  // Close-on-exec keeps both ends out of unrelated children. The copy that dup2 makes on 0, 1 or 2
  // does not carry the flag, so the intended child keeps its stream.
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  readEnd->reset(liftAboveStdio(fds[0]));
  writeEnd->reset(liftAboveStdio(fds[1]));
  if (!*readEnd || !*writeEnd) return errno ? errno : EMFILE;
  return 0;
}

// Owns a file action list. The destructor runs destroy only after a successful init, and copying
// is disabled so that one list is not destroyed twice. Check ok() before using get().
class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

// Same ownership pattern as FileActions, for the spawn attributes.
class SpawnAttr {
 public:
  SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// One standard stream of the child. For a pipe, *parentEnd receives the parent's side;
// `given` >= 0 is a descriptor the caller already holds for this stream.
int addStream(posix_spawn_file_actions_t* fa, int target, const Redirect& r, int given,
              UniqueFd* childEnd, UniqueFd* parentEnd) {
  // A descriptor from the caller takes precedence over whatever the Redirect says, which is how
  // spawnPipeline connects its two commands.
  if (given >= 0) return posix_spawn_file_actions_adddup2(fa, given, target);
  switch (r.kind) {
    case StreamKind::Inherit:
      return 0;
    case StreamKind::Null:
      return posix_spawn_file_actions_addopen(fa, target, "/dev/null", O_RDWR, 0);
    case StreamKind::File:
      if (r.path == nullptr) return EINVAL;
      // The target number decides the direction: 0 is opened for reading, while 1 and 2 create the
      // file or empty an existing one.
      return posix_spawn_file_actions_addopen(
          fa, target, r.path, target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0666);
    case StreamKind::Pipe: {
      UniqueFd readEnd, writeEnd;
      if (int rc = makePipe(&readEnd, &writeEnd)) return rc;
      if (target == 0) {
        *childEnd = std::move(readEnd);
        *parentEnd = std::move(writeEnd);
      } else {
        *childEnd = std::move(writeEnd);
        *parentEnd = std::move(readEnd);
      }
      // This only records the dup2. childEnd has to stay open until posix_spawnp has run, which is
      // why spawnWith holds it in an array of its own.
      return posix_spawn_file_actions_adddup2(fa, childEnd->get(), target);
    }
  }
  return EINVAL;
}

// The comparison includes the "=", so "HOME=/x" compares the 5 characters "HOME=" and replaces
// HOME but leaves HOMEDIR alone.
bool sameName(const char* entry, const char* setting) {
  const char* eq = std::strchr(setting, '=');
  size_t n = eq ? static_cast<size_t>(eq - setting) + 1 : std::strlen(setting);
  return std::strncmp(entry, setting, n) == 0;
}

// Inherited entries that no setting replaces come first, then the settings, then the null that
// ends the list. The vector borrows its strings from environ and the settings, so both must stay
// unchanged until the spawn is done.
std::vector<char*> buildEnv(std::span<const char* const> settings) {
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) {
    bool replaced = false;
    for (const char* s : settings) replaced = replaced || sameName(*e, s);
    if (!replaced) env.push_back(*e);
  }
  for (const char* s : settings) env.push_back(const_cast<char*>(s));
  env.push_back(nullptr);
  return env;
}

int spawnWith(const Command& command, Child* child, int givenIn, int givenOut) {
  *child = Child{};
  // argv[0] is needed as the program name, so an empty vector is refused before anything is
  // opened.
  if (command.argv.empty() || command.argv[0] == nullptr) return EINVAL;
  FileActions fa;
  SpawnAttr attr;
  if (!fa.ok() || !attr.ok()) return ENOMEM;

  UniqueFd childEnds[3];
  UniqueFd parentEnds[3];
  const Redirect* streams[3] = {&command.in, &command.out, &command.err};
  int given[3] = {givenIn, givenOut, -1};
  for (int t = 0; t < 3; ++t) {
    if (int rc = addStream(fa.get(), t, *streams[t], given[t], &childEnds[t], &parentEnds[t]))
      return rc;
  }
  // Relative redirection paths are opened from the parent's directory, before the change.
  if (command.dir != nullptr) {
    if (int rc = posix_spawn_file_actions_addchdir_np(fa.get(), command.dir)) return rc;
  }
  // Only the three standard streams reach the child, whatever the parent holds open.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(fa.get(), 3)) return rc;

  // A parent that ignores SIGPIPE or blocks signals must not pass that on.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  posix_spawnattr_setsigmask(attr.get(), &empty);
  // The signal set and mask stored above take effect only when their flags are set here.
  posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const char* a : command.argv) argv.push_back(const_cast<char*>(a));
  // The caller may have ended argv with a null pointer already; otherwise it is added, because
  // posix_spawnp needs one.
  if (argv.back() != nullptr) argv.push_back(nullptr);
  std::vector<char*> env;
  char** envp = environ;
  if (!command.env.empty()) {
    env = buildEnv(command.env);
    envp = env.data();
  }

  pid_t pid;
  // The error is the return value. It also covers a file action that fails in the child, so a
  // missing working directory shows up here as ENOENT. *child is filled only after success and
  // otherwise stays without a process.
  if (int rc = posix_spawnp(&pid, argv[0], fa.get(), attr.get(), argv.data(), envp)) return rc;
  child->pid = pid;
  child->in = std::move(parentEnds[0]);
  child->out = std::move(parentEnds[1]);
  child->err = std::move(parentEnds[2]);
  return 0;
}

}  // namespace

int spawn(const Command& command, Child* child) {
  return spawnWith(command, child, -1, -1);
}

int spawnPipeline(const Command& first, const Command& second, Child* a, Child* b) {
  *a = Child{};
  *b = Child{};
  UniqueFd readEnd, writeEnd;
  if (int rc = makePipe(&readEnd, &writeEnd)) return rc;
  if (int rc = spawnWith(first, a, -1, writeEnd.get())) return rc;
  // While the parent held this write end, the second child would never see end of file on its
  // input.
  writeEnd.reset();
  if (int rc = spawnWith(second, b, readEnd.get(), -1)) {
    readEnd.reset();  // the first child then sees a closed pipe and ends
    int ignored;
    waitChild(a, &ignored);
    return rc;
  }
  return 0;
}

int waitChild(Child* child, int* status) {
  // Closing the input pipe first lets a child that reads to end of file finish; waiting with it
  // open could block forever. Output not read by now is lost.
  child->in.reset();
  child->out.reset();
  child->err.reset();
  if (child->pid <= 0) return ECHILD;
  int ws = 0;
  pid_t r;
  do {
    r = waitpid(child->pid, &ws, 0);
  } while (r < 0 && errno == EINTR);
  // The record is cleared even when waitpid failed, so a second call returns ECHILD and cannot
  // wait for a reused process number.
  child->pid = -1;
  if (r < 0) return errno;
  if (WIFEXITED(ws))
    *status = WEXITSTATUS(ws);
  else if (WIFSIGNALED(ws))
    *status = 128 + WTERMSIG(ws);
  else
    *status = -1;
  return 0;
}

// Appends to *out without clearing it, and after an error the bytes read so far remain there.
int readAll(int fd, std::string* out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out->append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

int writeAll(int fd, std::string_view data) {
  // Block SIGPIPE around the write and swallow one that the write itself raised, so
  // a child that exits early costs an EPIPE, not the whole program.
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  // Remember a SIGPIPE that was waiting before the write: it belongs to someone else and must not
  // be swallowed below.
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE);

  int rc = 0;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n >= 0) {
      // A pipe may accept only part of the data, so the loop continues with the rest.
      data.remove_prefix(static_cast<size_t>(n));
    } else if (errno != EINTR) {
      rc = errno;
      break;
    }
  }
  if (rc == EPIPE && !wasPending) {
    // With a zero timeout, sigtimedwait takes the pending signal or returns at once. It must run
    // before the old mask is restored, or the signal would be delivered then.
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return rc;
}

int runCapture(const Command& command, std::string* out, int* status) {
  Command captured = command;
  captured.out = Redirect{StreamKind::Pipe};
  Child child;
  if (int rc = spawn(captured, &child)) return rc;
  // Read to the end before waiting: a child blocked on a full pipe would never exit. The child is
  // waited for even after a read error, and that error takes precedence in the result.
  int readRc = readAll(child.out.get(), out);
  int waitRc = waitChild(&child, status);
  return readRc ? readRc : waitRc;
}

std::string executableDir() {
  char buf[4096];
  // readlink adds no terminator, so the string is built from the returned length. "/usr/bin/tool"
  // gives "/usr/bin", and "/tool" gives "/".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace platform
