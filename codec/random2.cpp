/*
 * Each random2 call moves the shared seed on three steps, so randomize makes a sequence
 * repeatable.
 */
#include "random2.h"

namespace {
uint32_t seed = 0xFFFFFFFF;
}

void randomize(uint32_t newseed) {
  seed = newseed;
}

long random2(long max) {
  uint32_t s1 = seed * 1103515245u + 12345u;
  uint32_t s2 = s1 * 1103515245u + 12345u;
  uint32_t s3 = s2 * 1103515245u + 12345u;
  long r = (s1 >> 16) & 0x7FF;
  r = (r << 10) ^ ((s2 >> 16) & 0x3FF);
  r = (r << 10) ^ ((s3 >> 16) & 0x3FF);
  seed = s3;
  // max must not be zero.
  return r % max;
}
