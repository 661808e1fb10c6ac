/*
 * Replaces bytes that would break a field or frame with "\xHH" and turns such text back. The
 * string versions size a buffer, let the raw-buffer functions do the work and trim to the length
 * returned. Decoding accepts more forms than encoding writes, such as octal after "\0".
 */
#include "vamorctl/fieldescape.h"

#include "codec/hex.h"

namespace vamorctl {
namespace {

bool needsEscape(unsigned char c, FrameChars framing) {
  if (c < 0x20 || c == ';' || c == '=' || c == '\\') return true;
  return (framing.start >= 0 && c == framing.start) || (framing.end >= 0 && c == framing.end);
}

}  // namespace

size_t escapeFieldTo(std::string_view value, char* out, FrameChars framing) {
  size_t n = 0;
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (needsEscape(c, framing)) {
      out[n++] = '\\';
      out[n++] = 'x';
      // Always two digits, so a following "A" is not taken into the escape: 0x02, "A" gives
      // "\x02A".
      hexEncode(&c, 1, out + n, HexCase::Upper);
      n += 2;
    } else {
      out[n++] = ch;
    }
  }
  return n;
}

size_t unescapeFieldInPlace(char* text, size_t length) {
  const char* r = text;
  const char* const end = text + length;
  // w never passes r, since an escape takes at least as many characters as it yields.
  char* w = text;
  while (r < end) {
    if (*r != '\\') {
      *w++ = *r++;
      continue;
    }
    if (++r == end) {
      // Nothing follows: no escape begins, so the backslash is itself.
      *w++ = '\\';
      break;
    }
    char c = *r;
    if (c == 'x' || c == 'X') {
      ++r;
      unsigned value = 0;
      // Stops early at a non-digit: "\x4G" gives 0x04 then "G", and "\x" alone a zero byte.
      for (int digits = 0; digits < 2 && r < end && hexDigit(*r) >= 0; ++digits) {
        value = value * 16 + static_cast<unsigned>(hexDigit(*r++));
      }
      *w++ = static_cast<char>(value);
    } else if (c == '0') {
      // The "0" and every octal digit after it, however many: the byte is the value mod 256.
      unsigned value = 0;
      while (r < end && *r >= '0' && *r <= '7') {
        // Masking each step prevents overflow: "\0777" runs 0, 7, 63, 511 and keeps 255.
        value = (value * 8 + static_cast<unsigned>(*r++ - '0')) & 0xFF;
      }
      *w++ = static_cast<char>(value);
    } else {
      *w++ = c;
      ++r;
    }
  }
  return static_cast<size_t>(w - text);
}

std::string escapeField(std::string_view value, FrameChars framing) {
  // Worst case: every byte becomes four characters.
  std::string out(value.size() * 4, '\0');
  out.resize(escapeFieldTo(value, out.data(), framing));
  return out;
}

std::string unescapeField(std::string_view text) {
  std::string out(text);
  out.resize(unescapeFieldInPlace(out.data(), out.size()));
  return out;
}

}  // namespace vamorctl
