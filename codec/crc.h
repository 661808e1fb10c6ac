// CRC-8/MAXIM (serial frames, fiscal memory cells) and the OpenPGP armor CRC-24.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t CRC24_INIT = 0xB704CE;

uint8_t crc8(const unsigned char* string, size_t len);

// Continues the register crc over len bytes; a fresh CRC passes CRC24_INIT.
uint32_t crc24(uint32_t crc, const unsigned char* data, size_t len);
