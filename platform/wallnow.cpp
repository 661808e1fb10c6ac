#include "platform/wallclock.h"

// The calendar "now", the same on every system; tests replace it.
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

}  // namespace platform
