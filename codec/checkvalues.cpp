// Prints the codec check values of files: CRC-8/MAXIM, the OpenPGP armor checksum
// line and the length of the file's base64 text in both alphabets.
#include <cstdio>
#include <vector>

#include "base64.h"
#include "crc.h"

// Returns 0 when every file opened, 1 without arguments and 2 when one or more could not be
// opened; the files after a failed one are still reported.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: checkvalues FILE...\n");
    return 1;
  }
  int status = 0;
  for (int a = 1; a < argc; ++a) {
    FILE* f = std::fopen(argv[a], "rb");
    if (!f) {
      std::perror(argv[a]);
      status = 2;
      continue;
    }
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);

    uint32_t c24 = crc24(CRC24_INIT, data.data(), data.size());
    // The armor checksum encodes the CRC's three bytes, highest first; they become four
    // characters, which with the NUL fill armor exactly.
    unsigned char be[3] = {static_cast<unsigned char>(c24 >> 16),
                           static_cast<unsigned char>(c24 >> 8), static_cast<unsigned char>(c24)};
    char armor[5];
    b64enc(be, 3, armor, sizeof armor);
    // Four characters for each started group of three bytes, plus the NUL: 4 bytes of data need 9.
    std::vector<char> text(4 * ((data.size() + 2) / 3) + 1);
    int std64 = b64enc(data.data(), data.size(), text.data(), text.size());
    // Overwrites the first encoding, as only the two lengths are printed.
    int vamor64 = b64encVamor(data.data(), data.size(), text.data(), text.size());
    std::printf("%s: %zu bytes, CRC-8 %02X, CRC-24 %06X, armor checksum =%s, base64 %d/%d chars\n",
                argv[a], data.size(), crc8(data.data(), data.size()), static_cast<unsigned>(c24),
                armor, std64, vamor64);
  }
  return status;
}
