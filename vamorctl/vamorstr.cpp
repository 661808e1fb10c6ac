// Field escaping of command values and answer fields.
#include "codec/hex.h"
#include "vamorctl/internal.h"
#include "vamorctl/vamorctl.h"

namespace {

bool needsEscape(unsigned char c) {
  if (c < 0x20 || c == ';' || c == '=' || c == '\\') return true;
  // The frame characters are compared as signed bytes, so one of 0x80 or above never matches.
  int start = vamorctl::frameStart();
  int end = vamorctl::frameEnd();
  return (start >= 0 && c == start) || (end >= 0 && c == end);
}

}  // namespace

extern "C" int vamorEncodeString(char* out, int maxIn, const char* in) {
  if (!out) return 0;
  int n = 0;
  if (!in) maxIn = 0;
  for (int i = 0; i < maxIn && in[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (needsEscape(c)) {
      out[n++] = '\\';
      out[n++] = 'x';
      hexEncode(&c, 1, out + n, HexCase::Upper);
      n += 2;
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = '\0';
  return n;
}

extern "C" int vamorDecodeString(char* text) {
  if (!text) return 0;
  const char* r = text;
  char* w = text;
  while (*r != '\0') {
    if (*r != '\\') {
      *w++ = *r++;
      continue;
    }
    ++r;
    unsigned char c = static_cast<unsigned char>(*r);
    if (c == '\0') {
      // A lone backslash at the end stands for itself.
      *w++ = '\\';
      break;
    }
    if (c == 'x' || c == 'X') {
      ++r;
      unsigned value = 0;
      for (int digits = 0; digits < 2; ++digits) {
        int d = hexDigit(*r);
        if (d < 0) break;
        value = value * 16 + static_cast<unsigned>(d);
        ++r;
      }
      *w++ = static_cast<char>(value);
    } else if (c == '0') {
      unsigned value = 0;
      while (*r >= '0' && *r <= '7') {
        value = (value * 8 + static_cast<unsigned>(*r - '0')) & 0xFF;
        ++r;
      }
      *w++ = static_cast<char>(value);
    } else {
      *w++ = static_cast<char>(c);
      ++r;
    }
  }
  *w = '\0';
  return static_cast<int>(w - text);
}
