// Reading a data directory's files by names that came from outside (the simulated
// printer's memories, journals and file system): no link below the directory is followed
// (on Windows no reparse point), so nothing outside it can be reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

struct TreeEntry {
  std::string name;
  bool dir = false;
  uint64_t size = 0;  // 0 for a directory
  time_t mtime = 0;
};

// The file or directory at root/parts[0]/parts[1]/...; only root itself may be a link.
// 0, or -1 when it is missing, a link, or not of the wanted kind.
int treeStat(const std::string& root, const std::vector<std::string>& parts, bool wantDir,
             TreeEntry* out);
// The regular file there, whole; -1 also when it is larger than max bytes.
int treeReadFile(const std::string& root, const std::vector<std::string>& parts, size_t max,
                 std::string* out);
// Up to n bytes of the regular file there from offset: the count read (0 at or past its
// end), or -1. Its size goes to *size.
long treeReadAt(const std::string& root, const std::vector<std::string>& parts, uint64_t offset,
                void* buf, size_t n, uint64_t* size);
// The regular files and directories in the directory there ("." and ".." and links left
// out), in no particular order. 0, or -1.
int treeList(const std::string& root, const std::vector<std::string>& parts,
             std::vector<TreeEntry>* out);

}  // namespace platform
