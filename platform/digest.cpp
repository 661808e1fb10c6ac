/*
 * Computes MD5 or SHA-1 through OpenSSL's EVP interface. A Digest feeds data into state_ and
 * finishes each value in scratch_, so feeding can go on afterwards; once a start fails, both
 * contexts are freed and later calls report failure.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

namespace platform {

namespace {

EVP_MD_CTX* ctx(void* p) {
  return static_cast<EVP_MD_CTX*>(p);
}
const EVP_MD* algorithm(DigestKind kind) {
  return kind == DigestKind::Md5 ? EVP_md5() : EVP_sha1();
}

}  // namespace

void Digest::open() {
  state_ = EVP_MD_CTX_new();
  scratch_ = EVP_MD_CTX_new();
  // One context may exist without the other here; close() copes, since EVP_MD_CTX_free accepts
  // null.
  if (!state_ || !scratch_ || EVP_DigestInit_ex(ctx(state_), algorithm(kind_), nullptr) != 1)
    close();
}

void Digest::close() {
  EVP_MD_CTX_free(ctx(state_));
  EVP_MD_CTX_free(ctx(scratch_));
  state_ = scratch_ = nullptr;
}

bool Digest::restart() {
  if (state_ && EVP_DigestInit_ex(ctx(state_), algorithm(kind_), nullptr) == 1) return true;
  close();
  return false;
}

bool Digest::update(const void* data, size_t len) {
  return state_ && EVP_DigestUpdate(ctx(state_), data, len) == 1;
}

int Digest::value(unsigned char* out, size_t outsize) const {
  if (!state_ || outsize < digestSize(kind_)) return -1;
  // The chain check takes a value every few dozen lines: the copy context is reused.
  unsigned len = 0;
  // EVP_DigestFinal_ex ends the context it is given, so it gets the copy and state_ stays open for
  // update().
  bool ok = EVP_MD_CTX_copy_ex(ctx(scratch_), ctx(state_)) == 1 &&
            EVP_DigestFinal_ex(ctx(scratch_), out, &len) == 1 && len == digestSize(kind_);
  return ok ? static_cast<int>(len) : -1;
}

bool sha1(const void* data, size_t len, unsigned char out[kSha1Size]) {
  unsigned n = 0;
  return EVP_Digest(data, len, out, &n, EVP_sha1(), nullptr) == 1 && n == kSha1Size;
}

}  // namespace platform
