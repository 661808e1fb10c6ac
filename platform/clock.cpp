/*
 * Reads milliseconds from CLOCK_MONOTONIC and sleeps with nanosleep, both reached through a
 * pointer that setClock can redirect.
 */
#include "platform/clock.h"

#include <errno.h>
#include <time.h>

namespace platform {
namespace {

uint32_t monotonicTick() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cut to 32 bits makes the tick wrap after about 49.7 days.
  return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

void monotonicSleep(unsigned ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep stores the time left in ts, so the next turn sleeps just the
  // remainder.
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

const Clock* current = &systemClock;

}  // namespace

const Clock systemClock = {monotonicTick, monotonicSleep};

const Clock& clock() {
  return *current;
}
void setClock(const Clock* c) {
  current = c ? c : &systemClock;
}

}  // namespace platform
