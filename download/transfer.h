// The chunked read loop shared by journal files and printer files.
#pragma once

#include <cstddef>
#include <functional>

#include "download/session.h"

namespace download {

struct transfer_t {
  const char* readWord;  // "EJRD", "EJRZ" or "FSRD"
  bool base64;           // chunk data in standard base64, else plain text
  bool percent;          // progress with percentage and bar, else offset only
  unsigned long total;   // size announced by the open answer (percentage base)
  // Takes each chunk, in order and without gaps; says why and returns -1 when it cannot.
  std::function<int(const unsigned char* data, size_t len, unsigned long offset)> put;
  unsigned long transferred = 0;  // out: data bytes that arrived
};

// XFER_LINK_LOST: a read failed on the link itself (negative code), so no later command
// can reach the printer either.
enum { XFER_DONE = 0, XFER_FAILED = 1, XFER_ABORTED = 2, XFER_LINK_LOST = 3 };

// Reads chunks until the printer reports the end, a read is refused, a chunk is damaged
// or out of place, the printer sends only status answers, or the listener stops it; the
// caller closes the printer file afterwards in every case. Only XFER_DONE means the
// printer's end-of-file answer arrived and every chunk was taken.
int readChunks(Session* s, transfer_t* t);

// Status answers in a row after a chunk before the transfer is given up. A printer busy
// with the next chunk says so for a few round trips; one that says nothing else for fifty
// has stopped sending, and reading on would never end.
inline constexpr int MAX_STATUS_ANSWERS = 50;

// Size of the chunk decoding buffer: the largest chunk plus the byte the base64 decoder
// needs beyond its result when the text leaves two characters.
inline constexpr size_t CHUNK_MAX = 1024;
inline constexpr size_t CHUNK_BUF = CHUNK_MAX + 1;

}  // namespace download
