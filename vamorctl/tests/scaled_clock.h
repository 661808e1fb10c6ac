// A clock for the protocol's time-outs that runs at a multiple of real time, so a
// 7.5-second give-up takes a fraction of that while the peer still runs in real time.
// It advances by the sleeps of the waiting loops, which sleep between all empty polls.
#pragma once

#include <time.h>

#include "platform/clock.h"

namespace testclock {

inline double& rate() {
  static double r = 1.0;
  return r;
}

// Time passes only while the host sleeps, so a host that the machine's load slows down
// gives its peer the same real time per virtual millisecond.
inline uint32_t& now() {
  static uint32_t t = 0;
  return t;
}

inline uint32_t scaledTick() {
  return now();
}

inline void scaledSleep(unsigned ms) {
  now() += ms;
  double real = ms / rate();
  timespec ts{static_cast<time_t>(real / 1000), static_cast<long>(real * 1e6) % 1000000000L};
  nanosleep(&ts, nullptr);
}

inline const platform::Clock scaled = {scaledTick, scaledSleep};

// Installs a clock running `r` times as fast as real time (r < 1 runs slower).
struct Scope {
  explicit Scope(double r) {
    rate() = r;
    platform::setClock(&scaled);
  }
  ~Scope() { platform::setClock(nullptr); }
};

}  // namespace testclock
