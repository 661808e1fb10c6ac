// pellin's reader on any journal: "@TR=" runs gathered across lines, base64 decoding and
// zlib inflation of each record, damaged records named and skipped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pellin/pellin.h"

namespace {

FILE* devNull = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  devNull = fopen("/dev/null", "w");
  if (!devNull) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  FILE* in = bytes.empty() ? fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb");
  if (!in) abort();
  // Writing to /dev/null cannot fail, so the only results are the two verdicts.
  int result = pellin::dumpRecords(in, devNull, devNull);
  if (result != pellin::PELLIN_OK && result != pellin::PELLIN_SKIPPED) abort();
  fclose(in);
  return 0;
}
