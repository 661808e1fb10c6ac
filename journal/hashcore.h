// The digest objects behind the Lua module hash, free of Lua: an MD5 or SHA-1 state
// from OpenSSL whose value is taken from a copy, so the digest keeps running.
#pragma once

#include <cstddef>

namespace hash {

enum DigestKind { DK_MD5, DK_SHA1 };

struct digest_t {
  void* ctx;   // EVP_MD_CTX, nullptr until digestOpen succeeds
  void* copy;  // EVP_MD_CTX the value is finished in, kept for the next digestValue
  DigestKind kind;
};

int digestOpen(digest_t* d, DigestKind kind);  // 0, or -1 when OpenSSL refuses
int digestInit(digest_t* d);
int digestUpdate(digest_t* d, const void* data, size_t len);
// Writes the digest of everything fed so far into out (16 or 20 bytes); the state
// itself is left as it was. Returns the length, or -1.
int digestValue(digest_t* d, unsigned char* out, size_t outsize);
void digestClose(digest_t* d);

}  // namespace hash
