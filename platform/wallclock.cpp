/*
 * Converts times to local calendar fields and reads or sets file times in whole seconds; setting
 * clears the nanoseconds of both stamps.
 */
#include "platform/wallclock.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

bool localTime(time_t t, std::tm* out) {
  return localtime_r(&t, out) != nullptr;
}

bool fileModTime(const char* path, time_t* out) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *out = st.st_mtime;
  return true;
}

int setFileModTime(const char* path, time_t t) {
  timespec times[2] = {{t, 0}, {t, 0}};
  return utimensat(AT_FDCWD, path, times, 0);
}

}  // namespace platform
