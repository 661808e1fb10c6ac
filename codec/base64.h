// Base64 in the two alphabets of the system: the standard one (pad "=") and the
// printer-link one, whose 63rd character is "-" and whose pad is "*".
#pragma once

#include <cstddef>

struct _b64desc {
  const char* table;  // 64 characters, index = 6-bit value
  char pad;
};

extern const _b64desc b64desc[2];

// Encoders write the text and a NUL; they return the character count, or -1 when
// the text and its NUL do not fit destsize.
int b64enc(const unsigned char* src, size_t srclen, char* dest, size_t destsize);
int b64encVamor(const unsigned char* src, size_t srclen, char* dest, size_t destsize);

// Decoders stop at NUL or the pad character and return the count of whole bytes,
// or -1 on a character outside the alphabet or when the next byte would not fit.
int b64dec(const char* src, unsigned char* dest, size_t destsize);
int b64decVamor(const char* src, unsigned char* dest, size_t destsize);
