// The millisecond tick and sleep that every waiting loop uses. Tests may install
// their own clock so that protocol time-outs run without real waiting.
#pragma once

#include <cstdint>

namespace platform {

struct Clock {
  uint32_t (*tickMs)();
  void (*sleepMs)(unsigned ms);
};

// The monotonic system clock.
extern const Clock systemClock;

const Clock& clock();
void setClock(const Clock* c);  // nullptr restores the system clock

inline uint32_t tickMs() {
  return clock().tickMs();
}
inline void sleepMs(unsigned ms) {
  clock().sleepMs(ms);
}

}  // namespace platform
