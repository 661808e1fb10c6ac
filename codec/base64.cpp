/*
 * Converts between bytes and base64 text in two alphabets with one encoder and one decoder. The
 * public functions differ only in the descriptor they pass, which holds the alphabet and the pad.
 * The decoder picks its reverse table by the address of that descriptor, so b64desc and the
 * reverse tables must keep the same order.
 */
#include "codec/base64.h"

namespace {

constexpr const char* kAlphabet[2] = {
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-",
};

}  // namespace

const _b64desc b64desc[2] = {{kAlphabet[0], '='}, {kAlphabet[1], '*'}};

namespace {

int _b64enc(const unsigned char* src, size_t srclen, char* dest, size_t destsize,
            const _b64desc* desc) {
  const char* t = desc->table;
  size_t L = 0;
  size_t n = srclen;
  for (; n >= 3; n -= 3, src += 3) {
    // Room for the four characters only; the NUL is checked once at the end.
    if (L + 4 > destsize) return -1;
    dest[L++] = t[src[0] >> 2];
    dest[L++] = t[((src[0] & 3) << 4) | (src[1] >> 4)];
    dest[L++] = t[((src[1] & 15) << 2) | (src[2] >> 6)];
    dest[L++] = t[src[2] & 63];
  }
  // One or two bytes are left, and missing bits count as zero. The single byte 0x4D gives indexes
  // 19 and 16, then two pads: "TQ==".
  if (n > 0) {
    unsigned char a = src[0];
    unsigned char b = n == 2 ? src[1] : 0;
    if (L + 4 > destsize) return -1;
    dest[L++] = t[a >> 2];
    dest[L++] = t[((a & 3) << 4) | (b >> 4)];
    dest[L++] = n == 1 ? desc->pad : t[(b & 15) << 2];
    dest[L++] = desc->pad;
  }
  // Three bytes make four characters, so destsize 4 fails here and 5 is enough.
  if (L >= destsize) return -1;
  dest[L] = '\0';
  return static_cast<int>(L);
}

// Reverse tables, one per alphabet, so decoding costs one lookup per character. They
// are built by the compiler: a table filled on first use would need a guarded static,
// and with it the C++ runtime in every Lua module that decodes.
struct ReverseTables {
  signed char v[2][256];
};

constexpr ReverseTables makeReverseTables() {
  ReverseTables r{};
  for (int a = 0; a < 2; ++a) {
    for (int c = 0; c < 256; ++c) r.v[a][c] = -1;
    for (int v = 0; v < 64; ++v)
      r.v[a][static_cast<unsigned char>(kAlphabet[a][v])] = static_cast<signed char>(v);
  }
  return r;
}

constexpr ReverseTables rev = makeReverseTables();
static_assert(rev.v[0][int{'/'}] == 63 && rev.v[1][int{'-'}] == 63 && rev.v[0][int{'-'}] == -1);

// dest[i] holds a byte still being put together and s tells how many characters of the group are
// in. The result is i, so leftover bits of an unfinished byte are not counted, though they may
// have been written.
int _b64dec(const char* src, unsigned char* dest, size_t destsize, const _b64desc* desc) {
  const signed char* lookup = rev.v[desc == &b64desc[0] ? 0 : 1];
  size_t i = 0;
  int s = 0;
  for (;; ++src) {
    unsigned char c = static_cast<unsigned char>(*src);
    if (c == '\0' || c == static_cast<unsigned char>(desc->pad)) return static_cast<int>(i);
    int v = lookup[c];
    if (v < 0) return -1;
    switch (s) {
      case 0:
        if (!(i < destsize)) return -1;
        dest[i] = static_cast<unsigned char>(v << 2);
        s = 1;
        break;
      case 1:
        // Room is needed for the byte opened below as well as the one completed here: "TQ=="
        // yields one byte but needs destsize 2, while "TWFu" fits its three bytes exactly.
        if (!(i + 1 < destsize)) return -1;
        dest[i] |= static_cast<unsigned char>(v >> 4);
        ++i;
        dest[i] = static_cast<unsigned char>((v & 15) << 4);
        s = 2;
        break;
      case 2:
        if (!(i + 1 < destsize)) return -1;
        dest[i] |= static_cast<unsigned char>(v >> 2);
        ++i;
        dest[i] = static_cast<unsigned char>((v & 3) << 6);
        s = 3;
        break;
      default:
        if (!(i < destsize)) return -1;
        dest[i] |= static_cast<unsigned char>(v);
        ++i;
        s = 0;
        break;
    }
  }
}

}  // namespace

int b64enc(const unsigned char* src, size_t srclen, char* dest, size_t destsize) {
  return _b64enc(src, srclen, dest, destsize, &b64desc[0]);
}

int b64encVamor(const unsigned char* src, size_t srclen, char* dest, size_t destsize) {
  return _b64enc(src, srclen, dest, destsize, &b64desc[1]);
}

int b64dec(const char* src, unsigned char* dest, size_t destsize) {
  return _b64dec(src, dest, destsize, &b64desc[0]);
}

int b64decVamor(const char* src, unsigned char* dest, size_t destsize) {
  return _b64dec(src, dest, destsize, &b64desc[1]);
}
