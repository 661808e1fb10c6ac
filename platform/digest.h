// MD5 and SHA-1 from the system's own cryptography: OpenSSL's libcrypto on Linux, the
// Windows cryptography API (CNG) on Windows. The tools need SHA-1 for key fingerprints and
// the journal's digest chain, the Lua module hash both; no digest is written in this
// project itself.
#pragma once

#include <cstddef>

namespace platform {

enum class DigestKind { Md5, Sha1 };

inline constexpr size_t kMd5Size = 16;
inline constexpr size_t kSha1Size = 20;

inline constexpr size_t digestSize(DigestKind kind) {
  return kind == DigestKind::Md5 ? kMd5Size : kSha1Size;
}

// A running digest whose value can be taken at any point without ending it.
class Digest {
 public:
  explicit Digest(DigestKind kind) : kind_(kind) { open(); }
  ~Digest() { close(); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  bool ok() const { return state_ != nullptr; }  // false when the system refused one
  DigestKind kind() const { return kind_; }
  // Starts again from nothing fed. False on failure, and then ok() is false too.
  bool restart();
  bool update(const void* data, size_t len);
  // The digest of everything fed so far into out (outsize at least digestSize(kind()));
  // the digest keeps running. The length written, or -1. It finishes in a scratch the
  // object keeps, so one thread at a time takes values from one Digest.
  int value(unsigned char* out, size_t outsize) const;

 private:
  void open();
  void close();

  DigestKind kind_;
  void* state_ = nullptr;
  void* scratch_ = nullptr;  // where a value is finished, when the system needs one kept
};

class Sha1 : public Digest {
 public:
  Sha1() : Digest(DigestKind::Sha1) {}
  // The digest so far into out. False on failure.
  bool value(unsigned char out[kSha1Size]) const {
    return Digest::value(out, kSha1Size) == static_cast<int>(kSha1Size);
  }
};

// The SHA-1 digest of one buffer. False on failure.
bool sha1(const void* data, size_t len, unsigned char out[kSha1Size]);

}  // namespace platform
