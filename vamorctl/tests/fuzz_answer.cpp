// libFuzzer target: answer splitting and field decoding on arbitrary printer answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vamorctl.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The answer text as a hostile peer may leave it: any bytes, possibly no terminator.
  static AnswerRecord rec;
  memset(&rec, 0xA5, sizeof rec);
  memcpy(rec.text, data, size < sizeof rec.text ? size : sizeof rec.text);
  vamorAnswer(&rec);
  check(rec.fieldCount >= 0 && rec.fieldCount < VAMOR_FIELD_SLOTS);
  check(rec.fields[rec.fieldCount].value == nullptr);
  for (int i = 0; i < rec.fieldCount; ++i) {
    const char* v = rec.fields[i].value;
    check(v >= rec.split && v + rec.fields[i].length <= rec.split + VAMOR_ANSWER_LEN);
    check(v[rec.fields[i].length] == '\0');
  }

  // Decoding in place never grows the text.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  size_t before = strlen(text.data());
  int n = vamorDecodeString(text.data());
  check(n >= 0 && static_cast<size_t>(n) <= before && text[n] == '\0');

  // Whatever is encoded decodes to itself.
  std::vector<char> encoded(before * 4 + 1);
  int m = vamorEncodeString(encoded.data(), static_cast<int>(before),
                            reinterpret_cast<const char*>(data));
  check(m >= 0 && static_cast<size_t>(m) < encoded.size());
  int back = vamorDecodeString(encoded.data());
  check(static_cast<size_t>(back) == before && memcmp(encoded.data(), data, before) == 0);
  return 0;
}
