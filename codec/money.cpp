/*
 * Converts amounts between double and their stored bytes; the BCD writers fill dst from its last
 * byte backwards, so digits beyond len are lost from the top.
 */
#include "codec/money.h"

#include <cmath>
#include <cstdint>

double bcd2d(const unsigned char* src, int len) {
  // Nibbles above 9 are taken at their value on purpose: the reports show what is stored.
  double acc = 0.0;
  for (int k = 0; k < len; ++k) acc = (acc * 10 + (src[k] >> 4)) * 10 + (src[k] & 15);
  return acc / 100;
}

double ml2d(const unsigned char* src) {
  uint64_t u = 0;
  for (int k = 5; k >= 0; --k) u = (u << 8) | src[k];
  // Bit 47 is the sign; copying it upward makes six FF bytes read as -0.01.
  if (u & (uint64_t{1} << 47)) u |= ~uint64_t{0} << 48;
  return static_cast<double>(static_cast<int64_t>(u)) / 100.0;
}

void i2bcd(int value, unsigned char* dst, int len) {
  for (int k = len - 1; k >= 0; --k) {
    dst[k] = static_cast<unsigned char>((value % 10) | ((value / 10 % 10) << 4));
    value /= 100;
  }
}

void d2bcd(double value, unsigned char* dst, int len) {
  double v = value * 100.0;
  for (int k = len - 1; k >= 0; --k) {
    // Taking two digits at a time keeps the int below 100 however large the amount.
    i2bcd(static_cast<int>(std::fmod(std::trunc(v), 100.0)), &dst[k], 1);
    v = v / 100.0;
  }
}

// Unlike d2bcd this does not scale: d already counts hundredths, and its fraction is cut off.
void d2ml(double d, unsigned char* dst) {
  auto u = static_cast<uint64_t>(static_cast<int64_t>(d));
  for (int k = 0; k < 6; ++k) dst[k] = static_cast<unsigned char>(u >> (8 * k));
}

double round2(double value, double factor) {
  double q = value / factor;
  double r = value < 0 ? std::ceil(q - 0.5) : std::floor(q + 0.5);
  return r * factor;
}
