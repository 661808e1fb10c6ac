#include "platform/wallclock.h"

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

}  // namespace platform
