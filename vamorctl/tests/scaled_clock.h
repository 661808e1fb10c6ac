// A clock for the protocol's time-outs that runs at a multiple of real time, so a
// 7.5-second give-up takes a fraction of that while the peer still runs in real time.
#pragma once

#include <time.h>

#include <chrono>

#include "clock.h"

namespace testclock {

inline double& rate() {
  static double r = 1.0;
  return r;
}

inline std::chrono::steady_clock::time_point& origin() {
  static std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
  return t;
}

inline uint32_t scaledTick() {
  auto real = std::chrono::steady_clock::now() - origin();
  double ms = std::chrono::duration<double, std::milli>(real).count();
  return static_cast<uint32_t>(ms * rate());
}

inline void scaledSleep(unsigned ms) {
  double real = ms / rate();
  timespec ts{static_cast<time_t>(real / 1000), static_cast<long>(real * 1e6) % 1000000000L};
  nanosleep(&ts, nullptr);
}

inline const platform::Clock scaled = {scaledTick, scaledSleep};

// Installs a clock running `r` times as fast as real time (r < 1 runs slower).
struct Scope {
  explicit Scope(double r) {
    rate() = r;
    origin() = std::chrono::steady_clock::now();
    platform::setClock(&scaled);
  }
  ~Scope() { platform::setClock(nullptr); }
};

}  // namespace testclock
