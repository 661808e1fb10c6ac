/*
 * Wraps an OpenSSL digest context behind an untyped pointer; a context that cannot be set up
 * leaves it null, after which update does nothing and value fails.
 */
#include "platform/sha1.h"

#include <openssl/evp.h>

namespace platform {

Sha1::Sha1() : state_(EVP_MD_CTX_new()) {
  if (state_ && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), EVP_sha1(), nullptr) != 1) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_));
    state_ = nullptr;
  }
}

Sha1::~Sha1() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_));
}

void Sha1::update(const void* data, size_t len) {
  if (state_) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, len);
}

bool Sha1::value(unsigned char out[kSha1Size]) const {
  if (!state_) return false;
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned len = 0;
  // Finalising ends a context, so a copy is finalised and state_ can take more data: after "ab"
  // and a call of value, adding "c" still leads to the digest of "abc".
  bool ok = copy != nullptr && EVP_MD_CTX_copy_ex(copy, static_cast<EVP_MD_CTX*>(state_)) == 1 &&
            EVP_DigestFinal_ex(copy, out, &len) == 1 && len == kSha1Size;
  EVP_MD_CTX_free(copy);
  return ok;
}

bool sha1(const void* data, size_t len, unsigned char out[kSha1Size]) {
  unsigned n = 0;
  return EVP_Digest(data, len, out, &n, EVP_sha1(), nullptr) == 1 && n == kSha1Size;
}

}  // namespace platform
