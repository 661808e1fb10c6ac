#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/base64.h"
#include "download/download.h"
#include "download/outfile.h"

namespace {

constexpr unsigned long BLOCK = 64;
constexpr size_t HEX_BUF = 256;
// One byte beyond the largest accepted block: the decoder needs it for a text that
// ends in two characters.
constexpr size_t B64_BUF = 128 + 1;
constexpr size_t B64_MAX = 128;
// A printer that keeps sending undecodable base64 for a block must not hang the run.
constexpr int MAX_DECODE_FAILURES = 3;
// No memory of the printer model comes near this: the fiscal memory, the one a dump is
// for, is 4096 cells of 128 bytes (512 KiB). An end beyond it is a broken size answer
// (FFFFFFFF), and dumping up to it would only fill the disk.
constexpr unsigned long MAX_IMAGE = 16ul << 20;

// True when the printer's hexadecimal block address is exactly the one asked for: the
// address places the bytes in the image, so any other would put them where they are not.
bool isAddress(const char* text, unsigned long addr) {
  char* end = nullptr;
  unsigned long value = strtoul(text, &end, 16);
  return end != text && *end == '\0' && value == addr;
}

}  // namespace

int dumpMemory(const settings_t* s) {
  const char* memName = memoryName(s->memType);
  // Written beside the image and moved onto it only when every block has arrived, so a
  // dump that ends any other way leaves an earlier image intact.
  OutputFile image;
  if (outputCreate(&image, s->output) != 0) {
    perror(s->output);
    return 3;
  }
  printf("Dumping %s to: %s\n", memName, s->output);

  vamorCommand(&answer, "DSP=1;1;Dumping;1");
  vamorCommand(&answer, "DSP=2;1;%s;0", memName);
  // The size query always uses the hexadecimal word; a printer without it reports nothing
  // and the end address given must do.
  unsigned long size = 0;
  if (vamorCommand(&answer, "DMP=%d;-1", s->memType)) {
    const char* sizeText = field(2);
    if (!sizeText) {
      printMissing("DMP", 2);
      return 1;
    }
    size = strtoul(sizeText, nullptr, 16);
  } else if (answer.result.code < 0) {
    printRefused("DMP");
    return 1;
  }

  unsigned long end = s->end > size ? s->end : size;
  printf("End address: %08lx\n", end);
  if (end > MAX_IMAGE) {
    fputs("DMP error: end address too large\n", stdout);
    return 1;
  }
  unsigned long blocks = end > s->base ? (end - s->base + BLOCK - 1) / BLOCK : 0;
  if (blocks == 0) {
    fputs("DMP error: nothing to dump\n", stdout);
    return 1;
  }

  // The image is whole once every byte from the base up to the memory's reported size has
  // arrived (without a size, up to the end address); a block past the size that is refused
  // ends the dump quietly, as the memory simply ends there. At least one block must come.
  const unsigned long need = size > 0 ? std::max(size, s->base + 1ul) : end;
  const char* word = s->base64 ? "D64" : "DMP";
  int failures = 0;
  unsigned long i = 0;
  while (i < blocks) {
    unsigned long addr = s->base + BLOCK * i;
    if (!vamorCommand(&answer, "%s=%d;%lu", word, s->memType, addr)) {
      // A printer that does not know base64 blocks: the same block in hexadecimal. Any
      // other refusal, and a failed link, ends the dump.
      if (word[1] == '6' && answer.result.code >= 0) {
        word = "DMP";
        failures = 0;
        continue;
      }
      if (answer.result.code < 0 || addr < need) printRefused(word);
      break;
    }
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
    if (len < 0 && word[1] == 'M') {
      // A hexadecimal block cannot fail to decode; only a missing field gets here.
      printMissing(word, posText ? 3 : 2);
      break;
    }
    if (len < 0) {
      if (++failures >= MAX_DECODE_FAILURES) {
        word = "DMP";
        failures = 0;
      }
    } else {
      if (!isAddress(posText, addr)) {
        printf("%s error: wrong address for block %08lx\n", word, addr);
        break;
      }
      // Only a block that reaches the end of the memory (or of the range past it) may be
      // shorter; a short block elsewhere would leave a hole that reads as data.
      unsigned long limit = addr < size ? size : end;
      size_t whole = limit - addr < BLOCK ? limit - addr : BLOCK;
      if (static_cast<size_t>(len) < whole) {
        printf("%s error: short block at %08lx\n", word, addr);
        break;
      }
      size_t put = static_cast<size_t>(len) < BLOCK ? static_cast<size_t>(len) : BLOCK;
      if (outputWrite(&image, buf, put, addr) != 0) {
        perror(s->output);
        return 3;
      }
      ++i;
      failures = 0;
    }
    if (escPressed()) {
      fputs("\n*** Aborted ***\n", stdout);
      outputDiscard(&image);  // exit() runs no destructors
      exit(1);
    }
  }
  fputs("\n", stdout);
  if (s->base + BLOCK * i < need) return 1;  // the image is discarded with its temporary file
  if (outputCommit(&image) != 0) {
    perror(s->output);
    return 3;
  }
  return 0;
}
