// The text codecs behind the Lua module quillet, free of Lua so they are tested
// directly. Each writes into a caller-owned buffer whose size the matching *Size
// function gives for an input of n bytes, and returns the result length or -1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet {

inline size_t hex2binSize(size_t n) {
  return n / 2 + 2;
}
inline size_t bin2hexSize(size_t n) {
  return 2 * n + 1;
}
inline size_t base64encSize(size_t n) {
  return 4 * ((n + 2) / 3) + 1;
}
inline size_t base64decSize(size_t n) {
  return 3 * ((n + 3) / 4) + 1;
}

// One byte per pair of characters; a character that is not hexadecimal counts as -1
// kept to eight bits. A last unpaired character is ignored.
long hex2bin(const char* src, size_t n, unsigned char* dest, size_t destsize);

long bin2hex(const unsigned char* src, size_t n, bool upper, char* dest, size_t destsize);

// Standard alphabet, "=" padding, no line breaks.
long base64enc(const unsigned char* src, size_t n, char* dest, size_t destsize);

// Decodes up to the end or the first "="; -1 on any other character outside the
// alphabet (a zero byte included), so a failed decoding yields no data. src[n] must
// be a zero byte, as it is in Lua strings and std::string.
long base64dec(const char* src, size_t n, unsigned char* dest, size_t destsize);

// OpenPGP CRC-24 of n bytes; raw fills three bytes, least significant first.
uint32_t crc24of(const unsigned char* src, size_t n);
void crc24raw(uint32_t crc, unsigned char raw[3]);

}  // namespace quillet
