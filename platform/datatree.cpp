/*
 * Reads files and lists directories below a root with POSIX descriptor calls. The four public
 * functions share openBeneath, which walks down from the root and returns a descriptor along with
 * its fstat data. They then work on that descriptor rather than on the path again, so what was
 * checked is what gets read.
 */
#include "platform/datatree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/uniquefd.h"

namespace platform {
namespace {

// Opens parts below root one name at a time with O_NOFOLLOW, so a link at any step fails
// rather than leads elsewhere; the result must be of the wanted kind.
int openBeneath(const std::string& root, const std::vector<std::string>& parts, bool wantDir,
                struct stat* st) {
  // No O_NOFOLLOW here: the root itself may be a link.
  UniqueFd fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (size_t i = 0; fd && i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    // Steps before the last must be directories; the last must be one only when wantDir is set.
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (!last || wantDir ? O_DIRECTORY : 0);
    // openat runs before reset gives up the parent, so the parent is still open while its child is
    // looked up. A failed open ends the loop.
    fd.reset(openat(fd.get(), parts[i].c_str(), flags));
  }
  if (!fd || fstat(fd.get(), st) != 0 || (wantDir ? !S_ISDIR(st->st_mode) : !S_ISREG(st->st_mode)))
    return -1;
  // Ownership passes to the caller, which must close the descriptor.
  return fd.release();
}

}  // namespace

int treeStat(const std::string& root, const std::vector<std::string>& parts, bool wantDir,
             TreeEntry* out) {
  struct stat st {};
  UniqueFd fd(openBeneath(root, parts, wantDir, &st));
  if (!fd) return -1;
  out->name = parts.empty() ? std::string() : parts.back();
  out->dir = wantDir;
  out->size = wantDir ? 0 : static_cast<uint64_t>(st.st_size);
  out->mtime = st.st_mtime;
  return 0;
}

int treeReadFile(const std::string& root, const std::vector<std::string>& parts, size_t max,
                 std::string* out) {
  struct stat st {};
  UniqueFd fd(openBeneath(root, parts, false, &st));
  if (!fd) return -1;
  out->clear();
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    // Checked before appending, so out never exceeds max. With max 10000 and a 10001-byte file,
    // 8192 bytes are kept, then 1809 more would pass the limit and the call fails, leaving the
    // first part in out.
    if (out->size() + static_cast<size_t>(n) > max) return -1;
    out->append(buf, static_cast<size_t>(n));
  }
}

long treeReadAt(const std::string& root, const std::vector<std::string>& parts, uint64_t offset,
                void* buf, size_t n, uint64_t* size) {
  struct stat st {};
  UniqueFd fd(openBeneath(root, parts, false, &st));
  if (!fd) return -1;
  *size = static_cast<uint64_t>(st.st_size);
  // The size is already stored, so the caller learns it even when nothing is read.
  if (offset >= *size) return 0;
  ssize_t got;
  do {
    got = pread(fd.get(), buf, n, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

int treeList(const std::string& root, const std::vector<std::string>& parts,
             std::vector<TreeEntry>* out) {
  out->clear();
  struct stat st {};
  int fd = openBeneath(root, parts, true, &st);
  if (fd < 0) return -1;
  // On success the stream owns the descriptor and closedir closes it; only after a failure must it
  // be closed by hand.
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return -1;
  }
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Examines the entry itself, not a link's target. An entry that has vanished since readdir is
    // left out without failing the list.
    if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    bool dir = S_ISDIR(st.st_mode);
    out->push_back({name, dir, dir ? 0 : static_cast<uint64_t>(st.st_size), st.st_mtime});
  }
  closedir(d);
  return 0;
}

}  // namespace platform
