/*
 * Hashes a text of seed, label and running counter with SHA-256 and hands out the digests as one
 * byte stream. fill keeps unused bytes for the next call, so the stream does not depend on how the
 * requests are cut.
 */
#include "gateway/drbg.h"

#include <openssl/evp.h>

#include <cstring>

namespace kuv {

Drbg::Drbg(uint64_t seed, std::string_view label) {
  prefix_ = "vamor-printer/" + std::to_string(seed) + "/";
  prefix_.append(label);
  // Without this slash, label "a1" with counter 0 and label "a" with counter 10 would hash the
  // same text.
  prefix_.push_back('/');
}

void Drbg::refill() {
  // SHA-256 in counter mode: plenty for test data, and reproducible everywhere.
  std::string in = prefix_ + std::to_string(counter_++);
  unsigned int len = 0;
  EVP_Digest(in.data(), in.size(), block_, &len, EVP_sha256(), nullptr);
  used_ = 0;
}

void Drbg::fill(std::span<unsigned char> out) {
  for (auto& b : out) {
    if (used_ == sizeof block_) refill();
    b = block_[used_++];
  }
}

uint32_t Drbg::next32() {
  unsigned char b[4];
  fill(b);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

int Drbg::range(int lo, int hi) {
  uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
  return lo + static_cast<int>(next32() % span);
}

}  // namespace kuv
