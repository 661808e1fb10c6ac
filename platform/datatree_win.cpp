// Each step of the path is opened without following a reparse point and held open, without
// delete sharing, until the read is done: no step can be swapped for a link meanwhile.
#include <windows.h>

#include <memory>

#include "platform/datatree.h"
#include "platform/filename.h"

namespace platform {
namespace {

// unique_ptr skips the deleter only for null, and INVALID_HANDLE_VALUE is not null, so openStep
// rejects that value before wrapping a handle.
struct HandleCloser {
  void operator()(void* h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// FILETIME counts 100 ns units from 1601. The subtraction moves the start to 1970 and the division
// drops to whole seconds: 116444736010000000 gives 1.
time_t unixTime(const FILETIME& ft) {
  uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<time_t>((t - 116444736000000000ULL) / 10000000ULL);
}

// The handles of every step below root, held while the last, the wanted file or directory,
// is read.
struct Walk {
  // In path order, so back() is the wanted file or directory after a successful walk.
  std::vector<Handle> steps;
  std::string path;
  // Overwritten by each step; after a successful walk it describes the last one.
  BY_HANDLE_FILE_INFORMATION info{};
};

// Opens one step, adds its handle to w and checks its kind. False means the walk must stop.
bool openStep(const std::string& path, bool last, bool wantDir, bool noLink, Walk* w) {
  // Backup semantics are needed to open a directory at all. The reparse flag opens a link itself
  // instead of its target, which is what lets the attribute check below see it.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (noLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Stored before the checks, so a step that fails them is still closed along with the Walk.
  w->steps.emplace_back(h);
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &w->info)) return false;
  bool isDir = (w->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (noLink && (w->info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // A step before the last must be a directory; the last must match wantDir, so a directory is
  // refused where a file is wanted.
  return isDir == (!last || wantDir);
}

// Fills w with the open steps from the first part to the last. With no parts the root itself is
// meant, which succeeds only when a directory is wanted.
bool walk(const std::string& root, const std::vector<std::string>& parts, bool wantDir, Walk* w) {
  w->path = root;
  // The root may be reached through links; only what lies below it is checked.
  if (parts.empty()) return wantDir && openStep(root, true, true, false, w);
  for (size_t i = 0; i < parts.size(); ++i) {
    // No drive, stream or device name: each step one plain name.
    if (!isPlainFileName(parts[i])) return false;
    // The path grows by one name per turn: parts "a" and "b" open root\a, then root\a\b, while the
    // handle of root\a stays open.
    w->path += "\\" + parts[i];
    if (!openStep(w->path, i + 1 == parts.size(), wantDir, true, w)) return false;
  }
  return true;
}

}  // namespace

int treeStat(const std::string& root, const std::vector<std::string>& parts, bool wantDir,
             TreeEntry* out) {
  Walk w;
  if (!walk(root, parts, wantDir, &w)) return -1;
  out->name = parts.empty() ? std::string() : parts.back();
  out->dir = wantDir;
  // Windows gives the size as two 32-bit halves; the high one is widened before the shift so its
  // bits aren't lost.
  out->size =
      wantDir ? 0 : (static_cast<uint64_t>(w.info.nFileSizeHigh) << 32) | w.info.nFileSizeLow;
  out->mtime = unixTime(w.info.ftLastWriteTime);
  return 0;
}

int treeReadFile(const std::string& root, const std::vector<std::string>& parts, size_t max,
                 std::string* out) {
  Walk w;
  if (!walk(root, parts, false, &w)) return -1;
  out->clear();
  char buf[8192];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(w.steps.back().get(), buf, sizeof buf, &got, nullptr)) return -1;
    // A successful read of zero bytes is the end of the file.
    if (got == 0) return 0;
    // A file of exactly max bytes passes. On failure out keeps the blocks read before.
    if (out->size() + got > max) return -1;
    out->append(buf, got);
  }
}

long treeReadAt(const std::string& root, const std::vector<std::string>& parts, uint64_t offset,
                void* buf, size_t n, uint64_t* size) {
  Walk w;
  if (!walk(root, parts, false, &w)) return -1;
  *size = (static_cast<uint64_t>(w.info.nFileSizeHigh) << 32) | w.info.nFileSizeLow;
  if (offset >= *size) return 0;
  // Carries the read position in two halves: offset 0x100000002 becomes Offset 2 and OffsetHigh 1.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // One call returns at most 65536 bytes, so a caller that wants more must ask again from a later
  // offset.
  DWORD want = n > 0x10000 ? 0x10000 : static_cast<DWORD>(n);
  if (!ReadFile(w.steps.back().get(), buf, want, &got, &at))
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<long>(got);
}

int treeList(const std::string& root, const std::vector<std::string>& parts,
             std::vector<TreeEntry>* out) {
  out->clear();
  Walk w;
  if (!walk(root, parts, true, &w)) return -1;
  WIN32_FIND_DATAA e;
  // The Walk still holds the directory and the steps above it open while the search goes by path.
  HANDLE find = FindFirstFileA((w.path + "\\*").c_str(), &e);
  // No match at all means an empty directory, which is success with an empty list.
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
  do {
    std::string name = e.cFileName;
    // Links are left out here by their reparse attribute, so the list agrees with what openStep
    // would refuse.
    if (name == "." || name == ".." || (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    bool dir = (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    uint64_t size = (static_cast<uint64_t>(e.nFileSizeHigh) << 32) | e.nFileSizeLow;
    out->push_back({name, dir, dir ? 0 : size, unixTime(e.ftLastWriteTime)});
  } while (FindNextFileA(find, &e));
  FindClose(find);
  return 0;
}

}  // namespace platform
