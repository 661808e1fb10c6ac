#include "transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base64.h"
#include "download.h"
#include "outfile.h"

namespace {

void printProgress(const transfer_t* t, unsigned long offset) {
  if (!t->percent) {
    printf("%8ld\r", static_cast<long>(offset));
  } else {
    static const char bar[] = "==================================================";
    double percent = t->total ? static_cast<double>(offset) * 100.0 / t->total : 100.0;
    // An offset past the announced size must not overrun the bar, nor the int it counts in:
    // a printer may announce one byte and then report an offset of 2^32.
    int n = static_cast<int>(std::clamp(percent / 2, 0.0, 50.0));
    printf("%8ld %6.2f%% [%.*s%*s]\r", static_cast<long>(offset), percent, n, bar, 50 - n, "");
  }
  fflush(stdout);
}

// Bytes of one chunk in buf; -1 when they do not match what the answer announced.
long decodeChunk(const transfer_t* t, const char* data, unsigned char* buf) {
  if (t->base64) {
    int len = b64dec(data, buf, CHUNK_BUF);
    return len > static_cast<int>(CHUNK_MAX) ? -1 : len;
  }
  size_t len = strnlen(data, CHUNK_MAX);
  memcpy(buf, data, len);
  return static_cast<long>(len);
}

}  // namespace

int readChunks(const transfer_t* t) {
  unsigned long count = 0;
  do {
    if (!vamorCommand(&answer, "%s", t->readWord)) {
      printRefused(t->readWord);
      return XFER_FAILED;
    }
    const char* word = field(0);
    if (word && strcmp(word, "RC") == 0) {
      // A status without data: the printer is not ready with the next chunk yet. As the
      // first answer no data is on its way at all, and there is no file to keep.
      if (count != 0) continue;
      return XFER_FAILED;
    }
    const char* offsetText = field(1);
    const char* countText = field(2);
    if (!offsetText || !countText) {
      printMissing(t->readWord, offsetText ? 2 : 1);
      return XFER_FAILED;
    }
    unsigned long offset = strtoul(offsetText, nullptr, 0);
    count = strtoul(countText, nullptr, 0);
    if (count > 0) {
      const char* data = field(3);
      if (!data) {
        printMissing(t->readWord, 3);
        return XFER_FAILED;
      }
      unsigned char buf[CHUNK_BUF];
      long len = decodeChunk(t, data, buf);
      if (len < 0 || static_cast<unsigned long>(len) != count) {
        fputs("data corruption\n", stdout);
        return XFER_FAILED;
      }
      if (outputWrite(t->out, buf, count, offset) != 0) {
        perror(t->localName);
        return XFER_FAILED;
      }
    }
    printProgress(t, offset);
    if (t->keyPoll && escPressed()) {
      fputs("\n*** Aborted ***\n", stdout);
      return XFER_ABORTED;
    }
  } while (count != 0);
  return XFER_DONE;
}
