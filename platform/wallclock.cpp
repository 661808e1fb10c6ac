#include "platform/wallclock.h"

#include <sys/stat.h>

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
  return localtime_r(&t, out) != nullptr;
}

bool fileModTime(const char* path, time_t* out) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *out = st.st_mtime;
  return true;
}

}  // namespace platform
