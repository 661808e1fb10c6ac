/*
 * Keeps a platform digest behind a plain struct and turns its results into 0 or -1. digestOpen
 * must have succeeded before init, update or value, which use the state unchecked.
 */
#include "journal/hashcore.h"

#include <new>

#include "platform/digest.h"

namespace hash {

int digestOpen(digest_t* d, DigestKind kind) {
  d->kind = kind;
  d->state = new (std::nothrow)
      platform::Digest(kind == DK_MD5 ? platform::DigestKind::Md5 : platform::DigestKind::Sha1);
  if (d->state == nullptr || !d->state->ok()) {
    // A failed open leaves state null, so closing again does nothing.
    digestClose(d);
    return -1;
  }
  return 0;
}

int digestInit(digest_t* d) {
  return d->state->restart() ? 0 : -1;
}

int digestUpdate(digest_t* d, const void* data, size_t len) {
  return d->state->update(data, len) ? 0 : -1;
}

int digestValue(digest_t* d, unsigned char* out, size_t outsize) {
  return d->state->value(out, outsize);
}

void digestClose(digest_t* d) {
  delete d->state;
  d->state = nullptr;
}

}  // namespace hash
