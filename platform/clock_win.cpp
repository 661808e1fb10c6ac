/*
 * Supplies the tick and sleep from GetTickCount and Sleep, through a pointer that setClock can
 * redirect.
 */
#include <windows.h>

#include "platform/clock.h"

namespace platform {
namespace {

uint32_t systemTick() {
  // This count wraps to zero after about 49.7 days.
  return static_cast<uint32_t>(GetTickCount());
}

void systemSleep(unsigned ms) {
  Sleep(ms);
}

const Clock* current = &systemClock;

}  // namespace

const Clock systemClock = {systemTick, systemSleep};

const Clock& clock() {
  return *current;
}
void setClock(const Clock* c) {
  current = c ? c : &systemClock;
}

}  // namespace platform
