/*
 * Tells network locations from local ones in two ways: by the spelling of a path and by the file
 * system type that statfs reports.
 */
#include "platform/startpath.h"

#include <sys/vfs.h>

namespace platform {
namespace {

// Magic numbers of statfs(2) for network file systems.
constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

// Mixed separators count too; /srv begins with only one and gives false.
bool isNetworkPath(std::string_view path) {
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

bool isOnNetworkFileSystem(const char* dir) {
  struct statfs st {};
  if (statfs(dir, &st) != 0) return false;
  const long type = static_cast<long>(st.f_type);
  return type == kNfsMagic || type == kSmbMagic || type == kCifsMagic || type == kSmb2Magic;
}

}  // namespace platform
