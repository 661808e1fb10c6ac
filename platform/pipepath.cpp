/*
 * Turns pipe names into socket paths and examines or creates the directory around them.
 * pipeSocketPath splits off the NAME and joins it to the result of pipeDirectory, while a string
 * of another form is copied through unchanged. socketDirectory goes back from a socket path to its
 * directory, the kind of argument the last two functions take. Of those, checkPipeDirectory only
 * inspects, whereas preparePipeDirectory may create the directory or change its mode.
 */
#include "platform/pipepath.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace platform {
namespace {

bool isSep(char c) {
  return c == '/' || c == '\\';
}

// The NAME after "//./pipe/" when pipeName has that form.
bool pipeNamePart(std::string_view s, std::string_view* name) {
  // The prefix alone is 9 characters, so "//./pipe/" passes with an empty name, which
  // pipeSocketPath then refuses.
  if (s.size() < 9) return false;
  if (!isSep(s[0]) || !isSep(s[1]) || s[2] != '.' || !isSep(s[3]) || !isSep(s[8])) return false;
  static constexpr std::string_view kPipe = "pipe";
  for (size_t i = 0; i < kPipe.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[4 + i])) != kPipe[i]) return false;
  }
  *name = s.substr(9);
  return true;
}

int copyOut(std::string_view s, char* out, size_t outSize) {
  if (s.size() + 1 > outSize) return -1;
  s.copy(out, s.size());
  out[s.size()] = '\0';
  return 0;
}

}  // namespace

int pipeDirectory(char* out, size_t outSize) {
  int n;
  if (const char* d = getenv("VAMOR_PIPE_DIR"); d && *d) {
    n = snprintf(out, outSize, "%s", d);
  } else if (const char* x = getenv("XDG_RUNTIME_DIR"); x && *x) {
    n = snprintf(out, outSize, "%s/vamor", x);
  } else {
    n = snprintf(out, outSize, "/tmp/vamor-%u", static_cast<unsigned>(getuid()));
  }
  // snprintf returns the length it wanted to write, so a value equal to outSize already means the
  // terminator pushed out the last character.
  return (n < 0 || static_cast<size_t>(n) >= outSize) ? -1 : 0;
}

int pipeSocketPath(std::string_view pipeName, char* out, size_t outSize) {
  if (pipeName.empty()) return -1;
  std::string_view name;
  if (!pipeNamePart(pipeName, &name)) return copyOut(pipeName, out, outSize);
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return -1;
  }
  char dir[4096];
  if (pipeDirectory(dir, sizeof dir) != 0) return -1;
  int n = snprintf(out, outSize, "%s/%.*s", dir, static_cast<int>(name.size()), name.data());
  return (n < 0 || static_cast<size_t>(n) >= outSize) ? -1 : 0;
}

int socketDirectory(const char* socketPath, char* out, size_t outSize) {
  std::string_view path(socketPath);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return copyOut(".", out, outSize);
  // A slash at index 0 is kept, so "/a.sock" gives "/", while "/run/x/a.sock" gives "/run/x".
  return copyOut(path.substr(0, slash == 0 ? 1 : slash), out, outSize);
}

int checkPipeDirectory(const char* dir) {
  struct stat st;
  if (stat(dir, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    errno = EPERM;
    return -1;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

int preparePipeDirectory(const char* dir) {
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) return -1;
  struct stat st;
  // lstat does not follow links, so a symbolic link at dir ends in ENOTDIR even when it points to
  // a directory.
  if (lstat(dir, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  if (st.st_uid != geteuid()) {
    errno = EPERM;
    return -1;
  }
  // The umask can strip bits from the mode given to mkdir, so a new directory may need this chmod
  // too. The mask 07777 also catches set-id and sticky bits.
  if ((st.st_mode & 07777) != 0700 && chmod(dir, 0700) != 0) return -1;
  return 0;
}

}  // namespace platform
