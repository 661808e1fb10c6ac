// The digest objects behind the Lua module hash, free of Lua: an MD5 or SHA-1 state
// from the system's cryptography whose value is taken without ending it, so the digest
// keeps running.
#pragma once

#include <cstddef>

namespace platform {
class Digest;
}

namespace hash {

enum DigestKind { DK_MD5, DK_SHA1 };

// Plain data, so that it can live in Lua user data (freed by digestClose, not a destructor).
struct digest_t {
  platform::Digest* state;  // nullptr until digestOpen succeeds
  DigestKind kind;
};

int digestOpen(digest_t* d, DigestKind kind);  // 0, or -1 when the system refuses
int digestInit(digest_t* d);
int digestUpdate(digest_t* d, const void* data, size_t len);
// Writes the digest of everything fed so far into out (16 or 20 bytes); the state
// itself is left as it was. Returns the length, or -1.
int digestValue(digest_t* d, unsigned char* out, size_t outsize);
void digestClose(digest_t* d);

}  // namespace hash
