/*
 * Looks for a running program by walking the numbered directories under procRoot. For each one,
 * isProcessRunning takes the base name of the exe link and turns to the comm file only when the
 * link gives nothing. nameMatches then compares the result with the wanted name, and the walk
 * stops at the first match. A procRoot that cannot be opened counts as not running.
 */
#include "platform/proclist.h"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <string>

namespace platform {
namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool nameMatches(std::string_view exeName, std::string_view wanted) {
  // An empty name means the link or file could not be read, so it matches nothing, not even an
  // empty wanted name.
  if (exeName.empty()) return false;
  if (equalsIgnoreCase(exeName, wanted)) return true;
  constexpr std::string_view kExe = ".exe";
  // The strict comparison leaves a wanted name of just ".exe" whole, since stripping it would
  // leave nothing. The suffix is removed only from the wanted name, not from the process's.
  if (wanted.size() > kExe.size() &&
      equalsIgnoreCase(wanted.substr(wanted.size() - kExe.size()), kExe))
    return equalsIgnoreCase(exeName, wanted.substr(0, wanted.size() - kExe.size()));
  return false;
}

std::string baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The base name of /proc/PID/exe; a deleted executable carries " (deleted)" behind it.
std::string exeName(const std::string& pidDir) {
  std::array<char, 4096> buf{};
  ssize_t n = readlink((pidDir + "/exe").c_str(), buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string_view target(buf.data(), static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted))
    target.remove_suffix(kDeleted.size());
  return baseName(target);
}

// Linux cuts the comm name of an ordinary process to 15 characters, so a longer program name is
// not found by this route.
std::string commName(const std::string& pidDir) {
  std::string name;
  if (FILE* f = std::fopen((pidDir + "/comm").c_str(), "re")) {
    std::array<char, 64> buf{};
    if (std::fgets(buf.data(), static_cast<int>(buf.size()), f)) name = buf.data();
    std::fclose(f);
  }
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// Process directories have purely numeric names, so entries such as "self" or "net" are skipped.
bool allDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s; ++s)
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

}  // namespace

bool isProcessRunning(std::string_view name, const char* procRoot) {
  DIR* dir = opendir(procRoot);
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    if (!allDigits(e->d_name)) continue;
    std::string pidDir = std::string(procRoot) + "/" + e->d_name;
    // Other users' processes hide their exe link; their comm name still tells.
    std::string exe = exeName(pidDir);
    // A readable exe link is decisive: comm is not consulted when it names another program. A
    // process that ends during the walk yields two empty names and no match.
    if (nameMatches(exe, name) || (exe.empty() && nameMatches(commName(pidDir), name))) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace platform
