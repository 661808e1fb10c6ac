#include <sys/stat.h>
#include <time.h>

#include "platform/wallclock.h"

namespace platform {

bool localTime(time_t t, std::tm* out) {
  return localtime_s(out, &t) == 0;
}

bool fileModTime(const char* path, time_t* out) {
  struct _stat64 st;
  if (_stat64(path, &st) != 0) return false;
  *out = static_cast<time_t>(st.st_mtime);
  return true;
}

}  // namespace platform
