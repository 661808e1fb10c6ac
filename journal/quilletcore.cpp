/*
 * Wraps the shared codecs for hexadecimal, base64 and CRC-24, adding size and input checks that
 * report failure as -1.
 */
#include "journal/quilletcore.h"

#include <cstring>

#include "codec/base64.h"
#include "codec/crc.h"
#include "codec/hex.h"

namespace quillet {

long hex2bin(const char* src, size_t n, unsigned char* dest, size_t destsize) {
  size_t pairs = n / 2;
  if (pairs > destsize) return -1;
  for (size_t i = 0; i < pairs; ++i) {
    unsigned hi = static_cast<unsigned>(hexDigit(src[2 * i])) << 4;
    unsigned lo = static_cast<unsigned>(hexDigit(src[2 * i + 1]));
    // A hexDigit of -1 becomes 0xF0 as the high half and 0xFF as the low one: "g1" gives 0xF1,
    // "1g" gives 0xFF.
    dest[i] = static_cast<unsigned char>((hi & 0xFF) | (lo & 0xFF));
  }
  return static_cast<long>(pairs);
}

long bin2hex(const unsigned char* src, size_t n, bool upper, char* dest, size_t destsize) {
  // Halving the room instead of doubling n cannot overflow; a destsize of 7 takes 3 bytes, as 6
  // digits and the zero.
  if (n > (destsize - (destsize > 0 ? 1 : 0)) / 2 || destsize == 0) return -1;
  hexEncode(src, n, dest, upper ? HexCase::Upper : HexCase::Lower);
  dest[2 * n] = '\0';
  return static_cast<long>(2 * n);
}

long base64enc(const unsigned char* src, size_t n, char* dest, size_t destsize) {
  return b64enc(src, n, dest, destsize);
}

long base64dec(const char* src, size_t n, unsigned char* dest, size_t destsize) {
  // The shared decoder stops at a zero byte; inside the text that is a bad character.
  const void* pad = std::memchr(src, '=', n);
  size_t end = pad ? static_cast<size_t>(static_cast<const char*>(pad) - src) : n;
  // Only the text before the first '=' is searched, so a zero byte after it does not fail the
  // decoding here.
  if (std::memchr(src, '\0', end) != nullptr) return -1;
  return b64dec(src, dest, destsize);
}

uint32_t crc24of(const unsigned char* src, size_t n) {
  return crc24(CRC24_INIT, src, n);
}

void crc24raw(uint32_t crc, unsigned char raw[3]) {
  // A crc of 0x123456 gives 0x56, 0x34, 0x12.
  raw[0] = static_cast<unsigned char>(crc & 0xFF);
  raw[1] = static_cast<unsigned char>((crc >> 8) & 0xFF);
  raw[2] = static_cast<unsigned char>((crc >> 16) & 0xFF);
}

}  // namespace quillet
