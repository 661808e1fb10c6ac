#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "codec/base64.h"
#include "codec/hex.h"
#include "download/download.h"
#include "download/exchange.h"
#include "download/outfile.h"

namespace download {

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

enum { BLOCKS_DONE, BLOCKS_ENDED, BLOCKS_STOPPED, BLOCKS_NOT_STORED };

// One run of the block loop: the blocks at from, from + 64, ... below to.
struct BlockRun {
  int memType = 0;
  unsigned long from = 0, to = 0;
  // A block below size must reach size or be whole; past it, to or whole (0: no size).
  unsigned long size = 0;
  // A refusal at or past this address ends the run quietly (the memory ends there).
  unsigned long quietFrom = ~0ul;
  bool base64 = false;
  bool speak = false;  // the dump's progress and error lines
  // Takes the bytes of the block at addr; -1 when they cannot be stored (already said).
  std::function<int(const unsigned char* data, size_t len, unsigned long addr)> put;
  unsigned long next = 0;  // out: the address of the first block that did not arrive
};

// Asks for the blocks in order, each at its address, until one does not arrive whole:
// BLOCKS_DONE when all did, else why the run ended early (r->next tells where).
int readBlocks(Session* s, BlockRun* r) {
  const char* word = r->base64 && !s->base64Refused ? "D64" : "DMP";
  // A refused D64 block is asked for again in hexadecimal; only when it then arrives is the
  // refusal the printer's way of saying it has no base64 (and not an address it refuses).
  bool fellBack = false;
  int failures = 0;
  unsigned long i = 0;
  for (r->next = r->from; r->next < r->to; r->next = r->from + BLOCK * i) {
    unsigned long addr = r->next;
    if (!command(s, "%s=%d;%lu", word, r->memType, addr)) {
      // A printer that does not know base64 blocks: the same block in hexadecimal. Any
      // other refusal, and a failed link, ends the run.
      if (word[1] == '6' && !linkFailed(s)) {
        word = "DMP";
        fellBack = true;
        failures = 0;
        continue;
      }
      if (r->speak && (linkFailed(s) || addr < r->quietFrom)) sayRefused(s, word);
      return BLOCKS_ENDED;
    }
    if (r->speak && i % 4 == 3) say(s, "%60.60s...\r", s->answer.text);
    const char* posText = field(s, 2);
    const char* data = field(s, 3);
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
      if (r->speak) sayMissing(s, word, posText ? 3 : 2);
      return BLOCKS_ENDED;
    }
    if (len < 0) {
      if (++failures >= MAX_DECODE_FAILURES) {
        word = "DMP";
        failures = 0;
      }
    } else {
      if (!isAddress(posText, addr)) {
        if (r->speak) say(s, "%s error: wrong address for block %08lx\n", word, addr);
        return BLOCKS_ENDED;
      }
      // Only a block that reaches the end of the memory (or of the range past it) may be
      // shorter; a short block elsewhere would leave a hole that reads as data.
      unsigned long limit = addr < r->size ? r->size : r->to;
      size_t whole = limit - addr < BLOCK ? limit - addr : BLOCK;
      if (static_cast<size_t>(len) < whole) {
        if (r->speak) say(s, "%s error: short block at %08lx\n", word, addr);
        return BLOCKS_ENDED;
      }
      size_t put = static_cast<size_t>(len) < BLOCK ? static_cast<size_t>(len) : BLOCK;
      if (r->put(buf, put, addr) != 0) return BLOCKS_NOT_STORED;
      if (fellBack) s->base64Refused = true;
      ++i;
      failures = 0;
      sayProgress(s, std::min(r->from + BLOCK * i, r->to) - r->from, r->to - r->from);
    }
    if (stopRequested(s)) return BLOCKS_STOPPED;
  }
  return BLOCKS_DONE;
}

}  // namespace

int dumpMemory(Session* s, const DumpRequest* req, DumpResult* out) {
  *out = DumpResult{};
  if (req->memType < 0 || req->memType > 3) {
    say(s, "Invalid memtype (%d)\n", req->memType);
    return out->status = 2;
  }
  const char* memName = memoryName(req->memType);
  const char* output = req->output.c_str();
  // Written beside the image and moved onto it only when the image is complete, so a
  // dump that ends any other way leaves an earlier image intact.
  OutputFile image;
  if (outputCreate(&image, output) != 0) {
    saySystemError(s, req->output);
    return out->status = 3;
  }
  say(s, "Dumping %s to: %s\n", memName, output);

  command(s, "DSP=1;1;Dumping;1");
  command(s, "DSP=2;1;%s;0", memName);
  // The size query always uses the hexadecimal word; a printer without it reports nothing
  // and the end address given must do.
  unsigned long size = 0;
  if (command(s, "DMP=%d;-1", req->memType)) {
    const char* sizeText = field(s, 2);
    if (!sizeText) {
      sayMissing(s, "DMP", 2);
      return out->status = 1;
    }
    size = strtoul(sizeText, nullptr, 16);
  } else if (linkFailed(s)) {
    sayRefused(s, "DMP");
    return out->status = 1;
  }
  out->size = size;

  unsigned long end = req->end > size ? req->end : size;
  out->end = end;
  say(s, "End address: %08lx\n", end);
  if (end > MAX_IMAGE) {
    say(s, "DMP error: end address too large\n");
    return out->status = 1;
  }
  unsigned long blocks = end > req->base ? (end - req->base + BLOCK - 1) / BLOCK : 0;
  if (blocks == 0) {
    say(s, "DMP error: nothing to dump\n");
    return out->status = 1;
  }

  // The image is whole once every byte from the base up to the memory's reported size has
  // arrived (without a size, up to the end address); a block past the size that is refused
  // ends the dump quietly, as the memory simply ends there. At least one block must come.
  const unsigned long need = size > 0 ? std::max(size, req->base + 1ul) : end;
  BlockRun run;
  run.memType = req->memType;
  run.from = req->base;
  run.to = end;  // the blocks up to end, the last one rounded up
  run.size = size;
  run.quietFrom = need;
  run.base64 = req->base64;
  run.speak = true;
  run.put = [&](const unsigned char* data, size_t len, unsigned long addr) {
    if (outputWrite(&image, data, len, addr) == 0) return 0;
    saySystemError(s, req->output);
    return -1;
  };
  int ended = readBlocks(s, &run);
  if (ended == BLOCKS_NOT_STORED) return out->status = 3;
  if (ended == BLOCKS_STOPPED) {
    say(s, "\n*** Aborted ***\n");
    out->aborted = true;
    return out->status = 1;  // the image is discarded with its temporary file
  }
  say(s, "\n");
  if (run.next < need) return out->status = 1;
  if (outputCommit(&image) != 0) {
    saySystemError(s, req->output);
    return out->status = 3;
  }
  return out->status = 0;
}

int readMemory(Session* s, int memType, unsigned long addr, unsigned char* buf, size_t len) {
  if (len == 0) return 0;
  if (memType < 0 || memType > 3 || addr > 0xFFFFFFFFul || len > 0xFFFFFFFFul - addr) return 1;
  BlockRun run;
  run.memType = memType;
  run.from = addr;
  run.to = addr + len;
  run.base64 = true;
  run.put = [&](const unsigned char* data, size_t n, unsigned long at) {
    memcpy(buf + (at - addr), data, std::min<size_t>(n, run.to - at));
    return 0;
  };
  int ended = readBlocks(s, &run);
  if (ended == BLOCKS_DONE) return 0;
  return ended == BLOCKS_STOPPED ? 2 : 1;
}

unsigned long memorySize(Session* s, int memType) {
  if (!command(s, "DMP=%d;-1", memType)) return 0;
  const char* sizeText = field(s, 2);
  return sizeText ? strtoul(sizeText, nullptr, 16) : 0;
}

}  // namespace download

namespace {

// The downloader has always read a character that is no hexadecimal digit as 0.
int digitOrZero(char c) {
  return std::max(0, hexDigit(c));
}

}  // namespace

size_t hexDecode(const char* text, unsigned char* out, size_t outSize) {
  size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (p[0] != '\0' && n < outSize) {
    if (p[1] == '\0') {
      out[n++] = static_cast<unsigned char>(digitOrZero(p[0]));
      break;
    }
    out[n++] = static_cast<unsigned char>(digitOrZero(p[0]) << 4 | digitOrZero(p[1]));
    p += 2;
  }
  return n;
}
