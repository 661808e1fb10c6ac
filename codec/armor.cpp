/*
 * Splits the 24-bit CRC into three bytes, high byte first, which base64 turns into exactly four
 * characters with no padding, well within text[8].
 */
#include "codec/armor.h"

#include "codec/base64.h"
#include "codec/crc.h"

std::string armorChecksum(const unsigned char* data, size_t len) {
  uint32_t crc = crc24(CRC24_INIT, data, len);
  const unsigned char be[3] = {static_cast<unsigned char>(crc >> 16),
                               static_cast<unsigned char>(crc >> 8),
                               static_cast<unsigned char>(crc)};
  char text[8];
  b64enc(be, sizeof be, text, sizeof text);
  return std::string("=") + text;
}
