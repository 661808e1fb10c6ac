#include "download/transfer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/base64.h"
#include "download/exchange.h"

namespace download {

namespace {

void sayChunkProgress(Session* s, const transfer_t* t, unsigned long offset) {
  if (!t->percent) {
    say(s, "%8ld\r", static_cast<long>(offset));
  } else {
    static const char bar[] = "==================================================";
    double percent = t->total ? static_cast<double>(offset) * 100.0 / t->total : 100.0;
    // An offset past the announced size must not overrun the bar, nor the int it counts in:
    // a printer may announce one byte and then report an offset of 2^32.
    int n = static_cast<int>(std::clamp(percent / 2, 0.0, 50.0));
    say(s, "%8ld %6.2f%% [%.*s%*s]\r", static_cast<long>(offset), percent, n, bar, 50 - n, "");
  }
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

int readChunks(Session* s, transfer_t* t) {
  // Chunks follow each other without gap or overlap: a chunk anywhere but at the end of
  // the data so far is a printer that lost its place (or repeats itself for ever).
  unsigned long next = 0;
  bool sawData = false;
  int statusAnswers = 0;
  t->transferred = 0;
  for (;;) {
    if (!command(s, "%s", t->readWord)) {
      sayRefused(s, t->readWord);
      return linkFailed(s) ? XFER_LINK_LOST : XFER_FAILED;
    }
    bool done = false;
    const char* word = field(s, 0);
    if (word && strcmp(word, "RC") == 0) {
      // A status without data: the printer is not ready with the next chunk yet. As the
      // first answer no data is on its way at all, and there is no file to keep.
      if (!sawData) return XFER_FAILED;
      if (++statusAnswers >= MAX_STATUS_ANSWERS) {
        say(s, "%s error: no data after %d status answers\n", t->readWord, statusAnswers);
        return XFER_FAILED;
      }
    } else {
      statusAnswers = 0;
      const char* offsetText = field(s, 1);
      const char* countText = field(s, 2);
      if (!offsetText || !countText) {
        sayMissing(s, t->readWord, offsetText ? 2 : 1);
        return XFER_FAILED;
      }
      unsigned long offset = strtoul(offsetText, nullptr, 0);
      unsigned long count = strtoul(countText, nullptr, 0);
      if (count > 0) {
        if (offset != next) {
          say(s, "%s error: chunk at offset %lu, expected %lu\n", t->readWord, offset, next);
          return XFER_FAILED;
        }
        const char* data = field(s, 3);
        if (!data) {
          sayMissing(s, t->readWord, 3);
          return XFER_FAILED;
        }
        unsigned char buf[CHUNK_BUF];
        long len = decodeChunk(t, data, buf);
        if (len < 0 || static_cast<unsigned long>(len) != count) {
          say(s, "data corruption\n");
          return XFER_FAILED;
        }
        if (t->put(buf, count, offset) != 0) return XFER_FAILED;
        next = offset + count;
        t->transferred = next;
        sawData = true;
        sayProgress(s, next, t->total);
      }
      sayChunkProgress(s, t, offset);
      done = count == 0;
    }
    // Every answer, a status too: the operator can always stop a printer that stalls.
    if (stopRequested(s)) {
      say(s, "\n*** Aborted ***\n");
      return XFER_ABORTED;
    }
    if (done) return XFER_DONE;
  }
}

}  // namespace download
