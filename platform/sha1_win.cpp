// SHA-1 through the Windows cryptography API (bcrypt.dll, part of every Windows since
// Vista): nothing to ship beside the tools.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "platform/sha1.h"

namespace platform {
namespace {

BCRYPT_ALG_HANDLE algorithm() {
  // Opened on first use and shared by all digests for the life of the process; a failed open is
  // kept as null and not tried again.
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    if (BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA1_ALGORITHM, nullptr, 0) < 0) a = nullptr;
    return a;
  }();
  return alg;
}

BCRYPT_HASH_HANDLE handleOf(void* state) {
  return static_cast<BCRYPT_HASH_HANDLE>(state);
}

}  // namespace

Sha1::Sha1() {
  BCRYPT_HASH_HANDLE h = nullptr;
  // Status codes below zero are failures; state_ then stays null, which the other methods check
  // for.
  if (algorithm() && BCryptCreateHash(algorithm(), &h, nullptr, 0, nullptr, 0, 0) >= 0) state_ = h;
}

Sha1::~Sha1() {
  if (state_) BCryptDestroyHash(handleOf(state_));
}

void Sha1::update(const void* data, size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (state_ && len > 0) {
    // The length parameter is a 32-bit ULONG, so large buffers go in pieces of 1 GiB: 2.5 GiB
    // takes three calls.
    ULONG chunk = len > 0x40000000 ? 0x40000000 : static_cast<ULONG>(len);
    BCryptHashData(handleOf(state_), const_cast<PUCHAR>(p), chunk, 0);
    p += chunk;
    len -= chunk;
  }
}

bool Sha1::value(unsigned char out[kSha1Size]) const {
  if (!state_) return false;
  BCRYPT_HASH_HANDLE copy = nullptr;
  // Finishing a hash ends it, so a duplicate is finished and state_ keeps running.
  if (BCryptDuplicateHash(handleOf(state_), &copy, nullptr, 0, 0) < 0) return false;
  bool ok = BCryptFinishHash(copy, out, kSha1Size, 0) >= 0;
  BCryptDestroyHash(copy);
  return ok;
}

bool sha1(const void* data, size_t len, unsigned char out[kSha1Size]) {
  Sha1 d;
  d.update(data, len);
  return d.value(out);
}

}  // namespace platform
