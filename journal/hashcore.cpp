#include "journal/hashcore.h"

#include <openssl/evp.h>

namespace hash {

namespace {

EVP_MD_CTX* ctxOf(const digest_t* d) {
  return static_cast<EVP_MD_CTX*>(d->ctx);
}
const EVP_MD* mdOf(DigestKind kind) {
  return kind == DK_MD5 ? EVP_md5() : EVP_sha1();
}

}  // namespace

int digestOpen(digest_t* d, DigestKind kind) {
  d->kind = kind;
  d->ctx = EVP_MD_CTX_new();
  d->copy = EVP_MD_CTX_new();
  if (d->ctx == nullptr || d->copy == nullptr || digestInit(d) != 0) {
    digestClose(d);
    return -1;
  }
  return 0;
}

int digestInit(digest_t* d) {
  return EVP_DigestInit_ex(ctxOf(d), mdOf(d->kind), nullptr) == 1 ? 0 : -1;
}

int digestUpdate(digest_t* d, const void* data, size_t len) {
  return EVP_DigestUpdate(ctxOf(d), data, len) == 1 ? 0 : -1;
}

int digestValue(digest_t* d, unsigned char* out, size_t outsize) {
  if (outsize < static_cast<size_t>(EVP_MD_get_size(mdOf(d->kind)))) return -1;
  // The chain check takes a value every few dozen lines: the copy context is reused.
  auto* copy = static_cast<EVP_MD_CTX*>(d->copy);
  unsigned int len = 0;
  bool ok = EVP_MD_CTX_copy_ex(copy, ctxOf(d)) == 1 && EVP_DigestFinal_ex(copy, out, &len) == 1;
  return ok ? static_cast<int>(len) : -1;
}

void digestClose(digest_t* d) {
  EVP_MD_CTX_free(ctxOf(d));
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(d->copy));
  d->ctx = nullptr;
  d->copy = nullptr;
}

}  // namespace hash
