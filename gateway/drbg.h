// Deterministic byte stream for the simulated printer: everything a printer is made of
// (key, DKP, the content of each day) follows from a seed and a label, so the same seed
// always gives the same printer and tests can rely on shared days.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kuv {

class Drbg {
 public:
  Drbg(uint64_t seed, std::string_view label);
  void fill(std::span<unsigned char> out);
  uint32_t next32();
  // Uniform in [lo, hi] (inclusive); hi >= lo.
  int range(int lo, int hi);

 private:
  void refill();
  std::string prefix_;
  uint64_t counter_ = 0;
  unsigned char block_[32] = {};
  size_t used_ = sizeof block_;
};

}  // namespace kuv
