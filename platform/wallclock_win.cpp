#include <sys/stat.h>
#include <time.h>

#include "platform/wallclock.h"

namespace platform {
namespace {

time_t systemNow() {
  return time(nullptr);
}
time_t (*currentNow)() = systemNow;

}  // namespace

time_t wallNow() {
  return currentNow();
}
void setWallNow(time_t (*now)()) {
  currentNow = now ? now : systemNow;
}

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
