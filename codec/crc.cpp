/*
 * Computes both checksums one byte at a time through 256-entry tables. The CRC-8 table is built at
 * compile time; the CRC-24 one is filled by the first crc24 call and shared by later ones.
 */
#include "codec/crc.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 256> makeCrc8Table() {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i;
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0x8C : r >> 1;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}

constexpr std::array<uint8_t, 256> crc8table = makeCrc8Table();
static_assert(crc8table[1] == 0x5E && crc8table[7] == 0x83);

uint32_t crc24_table[256];
bool crc24_table_filled = false;

// Built on first use so that tools which never checksum pay nothing.
void crc24table_init() {
  crc24_table[0] = 0;
  // Each entry yields two: doubling an index shifts its value, and an odd index adds the
  // polynomial once more. Entry 0 gives entry 1 as 0x864CFB.
  for (unsigned i = 0; i < 128; ++i) {
    uint32_t t = crc24_table[i];
    uint32_t shifted = t << 1;
    if (t & 0x800000) {
      crc24_table[2 * i] = shifted ^ 0x864CFB;
      crc24_table[2 * i + 1] = shifted;
    } else {
      crc24_table[2 * i] = shifted;
      crc24_table[2 * i + 1] = shifted ^ 0x864CFB;
    }
  }
  crc24_table_filled = true;
}

}  // namespace

uint8_t crc8(const unsigned char* string, size_t len) {
  uint8_t r = 0;
  for (size_t i = 0; i < len; ++i) r = crc8table[r ^ string[i]];
  return r;
}

uint32_t crc24(uint32_t crc, const unsigned char* data, size_t len) {
  if (!crc24_table_filled) crc24table_init();
  // Bits above the 24th pile up here; the index mask and the final mask discard them.
  for (size_t i = 0; i < len; ++i) crc = crc24_table[(data[i] ^ (crc >> 16)) & 0xFF] ^ (crc << 8);
  return crc & 0xFFFFFF;
}
