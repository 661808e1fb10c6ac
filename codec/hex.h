// Hexadecimal digits, read and written the one way for every tool and module.
#pragma once

#include <cstddef>
#include <string>

// The value of a hexadecimal digit in either case, or -1 for any other character.
constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class HexCase { Upper, Lower };

// Writes two digits a byte, most significant first, to out (2 * n characters, no NUL).
inline void hexEncode(const unsigned char* bytes, size_t n, char* out, HexCase hexCase) {
  const char* digits = hexCase == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
}

inline std::string hexString(const unsigned char* bytes, size_t n, HexCase hexCase) {
  std::string s(2 * n, '\0');
  hexEncode(bytes, n, s.data(), hexCase);
  return s;
}
