// Answer splitting and field escapes on any answer text a printer or peer may leave.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/record_check.h"
#include "vamorctl/vamorctl.h"

using fuzzcheck::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The answer text as a hostile peer may leave it: any bytes, possibly no terminator.
  static AnswerRecord rec;
  memset(&rec, 0xA5, sizeof rec);
  memcpy(rec.text, data, size < sizeof rec.text ? size : sizeof rec.text);
  vamorAnswer(&rec);
  fuzzcheck::checkRecord(rec);

  // Decoding in place never grows the text.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  size_t before = strlen(text.data());
  int n = vamorDecodeString(text.data());
  require(n >= 0 && static_cast<size_t>(n) <= before && text[n] == '\0');

  // Whatever is encoded decodes to itself.
  std::vector<char> encoded(before * 4 + 1);
  int m = vamorEncodeString(encoded.data(), static_cast<int>(before),
                            reinterpret_cast<const char*>(data));
  require(m >= 0 && static_cast<size_t>(m) < encoded.size());
  int back = vamorDecodeString(encoded.data());
  require(static_cast<size_t>(back) == before && memcmp(encoded.data(), data, before) == 0);
  return 0;
}
