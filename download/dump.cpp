#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base64.h"
#include "console.h"
#include "download.h"
#include "outfile.h"

namespace {

constexpr unsigned BLOCK = 64;
constexpr size_t HEX_BUF = 256;
// One byte beyond the largest accepted block: the decoder needs it for a text that
// ends in two characters.
constexpr size_t B64_BUF = 128 + 1;
constexpr size_t B64_MAX = 128;
// A printer that keeps sending undecodable base64 for a block must not hang the run.
constexpr int MAX_DECODE_FAILURES = 3;

}  // namespace

int dumpMemory(const settings_t* s) {
  const char* memName = memoryName(s->memType);
  // Written beside the image and moved onto it only when the dump ends, so an aborted
  // dump leaves an earlier image intact.
  OutputFile image;
  if (outputCreate(&image, s->output) != 0) {
    perror(s->output);
    return 3;
  }
  platform::consoleInit();
  printf("Dumping %s to: %s\n", memName, s->output);

  vamorCommand(&answer, "DSP=1;1;Dumping;1");
  vamorCommand(&answer, "DSP=2;1;%s;0", memName);
  // The size query always uses the hexadecimal word; a printer without it reports nothing.
  bool sized = vamorCommand(&answer, "DMP=%d;-1", s->memType);
  const char* sizeText = field(2);
  if (sized && !sizeText) printMissing("DMP", 2);
  unsigned size = sizeText ? static_cast<unsigned>(strtoul(sizeText, nullptr, 16)) : 0;

  unsigned end = s->end > size ? s->end : size;
  printf("End address: %08x\n", end);
  unsigned blocks = end > s->base ? (end - s->base + BLOCK - 1) / BLOCK : 0;

  const char* word = s->base64 ? "D64" : "DMP";
  int failures = 0;
  int status = 0;
  for (unsigned i = 0; i < blocks;) {
    unsigned addr = s->base + BLOCK * i;
    if (vamorCommand(&answer, "%s=%d;%u", word, s->memType, addr)) {
      if (i % 4 == 3) {
        printf("%60.60s...\r", answer.text);
        fflush(stdout);
      }
      const char* posText = field(2);
      const char* data = field(3);
      unsigned char buf[HEX_BUF > B64_BUF ? HEX_BUF : B64_BUF];
      int len = -1;
      if (posText && data) {
        if (word[1] == 'M')
          len = static_cast<int>(hexDecode(data, buf, HEX_BUF));
        else
          len = b64decVamor(data, buf, B64_BUF);
        if (len > static_cast<int>(B64_MAX) && word[1] == '6') len = -1;
      }
      if (len >= 0) {
        if (outputWrite(&image, buf, static_cast<size_t>(len), strtoul(posText, nullptr, 16)) !=
            0) {
          perror(s->output);
          return 3;
        }
        ++i;
        failures = 0;
      } else if (word[1] == 'M') {
        // A hexadecimal block cannot fail to decode; only a missing field gets here.
        printMissing(word, posText ? 3 : 2);
        break;
      } else if (++failures >= MAX_DECODE_FAILURES) {
        word = "DMP";
        failures = 0;
      }
    } else if (word[1] == '6') {
      word = "DMP";  // the printer does not know base64 blocks: same block in hexadecimal
      failures = 0;
    } else {
      break;
    }
    if (escPressed()) {
      fputs("\n*** Aborted ***\n", stdout);
      outputDiscard(&image);  // exit() runs no destructors
      exit(1);
    }
  }
  fputs("\n", stdout);
  if (outputCommit(&image) != 0) {
    perror(s->output);
    status = 3;
  }
  return status;
}
