/*
 * Decodes UTF-8 by hand, one character at a time, and looks each code point up in kSlovakLetters
 * for its byte in the chosen code page. ASCII passes unchanged.
 */
#include "gateway/codepage.h"

#include <cstdint>

#include "codec/slovak.h"

namespace kuv {

std::string fromUtf8(std::string_view s, CodePage cp) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    uint32_t u = 0;
    size_t n = 0;
    if ((c & 0xE0) == 0xC0) {
      u = c & 0x1F;
      n = 1;
    } else if ((c & 0xF0) == 0xE0) {
      u = c & 0x0F;
      n = 2;
    } else {
      // Four-byte leads and stray continuation bytes land here, each replaced singly.
      u = 0xFFFD;
      n = 0;
    }
    ++i;
    // C4 8D gives 0x04 shifted by six plus 0x0D, U+010D.
    for (size_t k = 0; k < n && i < s.size(); ++k, ++i) u = (u << 6) | (s[i] & 0x3F);
    char mapped = '?';
    for (const SlovakLetter& l : kSlovakLetters)
      if (l.unicode == u) mapped = static_cast<char>(cp == CodePage::cp852 ? l.cp852 : l.cp1250);
    out.push_back(mapped);
  }
  return out;
}

}  // namespace kuv
