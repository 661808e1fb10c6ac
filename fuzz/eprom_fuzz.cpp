// The fiscal memory tools' readers on any image: cells read in place and in walks, the
// closings as ostrel-sk prints them, the key package and its armored export (ostrel-sk -k
// and -I), and the CSV report of ostrel.
//
// A whole image is half a megabyte with the key package at its end, too big to mutate
// well. So the first input byte chooses: bit 0 clear, the rest of the input is the image
// as it stands (short images, cut cells); bit 0 set, it is the cells of a full-size image
// with the last (byte >> 1) & 15 of them (at most eight) placed in the key package area.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/cell.h"
#include "codec/cellio.h"
#include "eprom/csvreport.h"
#include "eprom/fiscalkey.h"
#include "eprom/zrecord.h"

namespace {

constexpr size_t kFullImage = (CELL_KEY_LAST + 1) * size_t{CELL_SIZE};

std::string reportBase;
FILE* devNull = nullptr;

void removeReport() {
  for (const char* suffix : {"_dph.csv", "_z.csv", "_inf.csv"})
    unlink((reportBase + suffix).c_str());
}

std::vector<uint8_t> image(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const uint8_t* body = data + 1;
  size_t bodySize = size - 1;
  if ((data[0] & 1) == 0) return std::vector<uint8_t>(body, body + bodySize);

  std::vector<uint8_t> img(kFullImage, 0);
  size_t cells = bodySize / CELL_SIZE;
  size_t keyCells = std::min<size_t>({(data[0] >> 1) & 15u, 8u, cells});
  size_t recordBytes =
      std::min((cells - keyCells) * CELL_SIZE, (CELL_RECORD_LAST + 1) * size_t{CELL_SIZE});
  std::memcpy(img.data(), body, recordBytes);
  std::memcpy(img.data() + CELL_KEY_FIRST * size_t{CELL_SIZE},
              body + (cells - keyCells) * CELL_SIZE, keyCells * CELL_SIZE);
  return img;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/vamor-fuzz-eprom.XXXXXX";
  if (!mkdtemp(dir)) abort();
  reportBase = std::string(dir) + "/eprom.bin";
  devNull = fopen("/dev/null", "w");
  if (!devNull) abort();
  atexit([] {
    removeReport();
    rmdir(reportBase.substr(0, reportBase.rfind('/')).c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> img = image(data, size);
  if (img.empty()) return 0;  // fmemopen refuses an empty buffer
  FILE* fp = fmemopen(img.data(), img.size(), "rb");
  if (!fp) abort();

  cell_t cell;
  if (readCell(fp, 0, &cell)) {
    char line[ZLINE_SIZE];
    for (long addr = 0; addr <= CELL_RECORD_LAST; ++addr) {
      if (cellType(cell.header) == CT_ZREPORT) {
        zLine(&cell, line, sizeof line);
        if (strlen(line) >= sizeof line) abort();
        sigHashText(&cell, line, sizeof line);
      }
      if (!readNextCell(fp, &cell)) break;
    }
  }
  dumpkey(fp, KF_ARMORED, devNull);
  dumpkey(fp, KF_KEYID, devNull);

  rewind(fp);
  if (writeCsvReport(fp, reportBase.c_str()) != 0) abort();
  removeReport();
  fclose(fp);
  return 0;
}
