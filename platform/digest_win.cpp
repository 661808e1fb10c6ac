// MD5 and SHA-1 through the Windows cryptography API (bcrypt.dll, part of every Windows
// since Vista): nothing to ship beside the tools.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "platform/digest.h"

namespace platform {
namespace {

BCRYPT_ALG_HANDLE openAlgorithm(LPCWSTR name) {
  BCRYPT_ALG_HANDLE a = nullptr;
  return BCryptOpenAlgorithmProvider(&a, name, nullptr, 0) < 0 ? nullptr : a;
}

// The providers are opened once and kept for the process.
BCRYPT_ALG_HANDLE algorithm(DigestKind kind) {
  static BCRYPT_ALG_HANDLE md5 = openAlgorithm(BCRYPT_MD5_ALGORITHM);
  static BCRYPT_ALG_HANDLE sha1 = openAlgorithm(BCRYPT_SHA1_ALGORITHM);
  return kind == DigestKind::Md5 ? md5 : sha1;
}

BCRYPT_HASH_HANDLE handleOf(void* state) {
  return static_cast<BCRYPT_HASH_HANDLE>(state);
}

}  // namespace

void Digest::open() {
  BCRYPT_HASH_HANDLE h = nullptr;
  BCRYPT_ALG_HANDLE alg = algorithm(kind_);
  if (alg && BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0) >= 0) state_ = h;
}

void Digest::close() {
  if (state_) BCryptDestroyHash(handleOf(state_));
  state_ = nullptr;
}

bool Digest::restart() {
  // A CNG hash cannot be reset on every Windows: a new one replaces it.
  close();
  open();
  return ok();
}

bool Digest::update(const void* data, size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (state_ && len > 0) {
    ULONG chunk = len > 0x40000000 ? 0x40000000 : static_cast<ULONG>(len);
    if (BCryptHashData(handleOf(state_), const_cast<PUCHAR>(p), chunk, 0) < 0) return false;
    p += chunk;
    len -= chunk;
  }
  return state_ != nullptr;
}

int Digest::value(unsigned char* out, size_t outsize) const {
  ULONG size = static_cast<ULONG>(digestSize(kind_));
  if (!state_ || outsize < size) return -1;
  // The value is finished in a duplicate, so the digest itself keeps running.
  BCRYPT_HASH_HANDLE copy = nullptr;
  if (BCryptDuplicateHash(handleOf(state_), &copy, nullptr, 0, 0) < 0) return -1;
  bool ok = BCryptFinishHash(copy, out, size, 0) >= 0;
  BCryptDestroyHash(copy);
  return ok ? static_cast<int>(size) : -1;
}

bool sha1(const void* data, size_t len, unsigned char out[kSha1Size]) {
  Sha1 d;
  return d.update(data, len) && d.value(out);
}

}  // namespace platform
