// SHA-1 from the system's own cryptography: OpenSSL's libcrypto on Linux, the Windows
// cryptography API (CNG) on Windows. The tools need it for key fingerprints and the
// journal's digest chain; no digest is written in this project itself.
#pragma once

#include <cstddef>

namespace platform {

inline constexpr size_t kSha1Size = 20;

// A running digest whose value can be taken at any point without ending it.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  bool ok() const { return state_ != nullptr; }  // false when the system refused one
  void update(const void* data, size_t len);
  // The digest of everything fed so far into out; the digest keeps running. False on failure.
  bool value(unsigned char out[kSha1Size]) const;

 private:
  void* state_ = nullptr;
};

// The digest of one buffer. False on failure.
bool sha1(const void* data, size_t len, unsigned char out[kSha1Size]);

}  // namespace platform
