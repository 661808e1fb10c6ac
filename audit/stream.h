// A journal file read as a stream of its text, whether stored plain (".ej") or as gzip
// (".ej.gz", as download -z fetches it), so that every reader of the journal format
// takes it through a FILE*. Nothing is held beyond one block.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>

namespace audit {

class JournalStream {
 public:
  JournalStream() = default;
  JournalStream(const JournalStream&) = delete;
  JournalStream& operator=(const JournalStream&) = delete;
  ~JournalStream();

  // A day's journal is some 15 KB; whatever the files, a worker holds no more of one
  // than this (its signed message, for the signature engine).
  static constexpr long long kHoldLimit = 1 << 20;

  // Opens path, a regular file; gzip inflates it, hash also takes the SHA-256 of the bytes
  // as stored. Returns 0, or an errno value.
  int open(const std::string& path, bool gzip, bool hash);
  std::FILE* file() { return file_; }
  // True when the gzip data were damaged or cut short: the stream then ended with an error.
  bool damaged() const { return damaged_; }
  // Reads the rest of the stream, so that the hash covers the whole file. Returns 0, or -1
  // on a read error or damaged gzip data.
  int drain();
  // SHA-256 of the bytes read so far, 64 lower-case hexadecimal digits.
  std::string sha256() const;

 private:
  static ssize_t readCookie(void* cookie, char* buf, size_t size);
  ssize_t readStored(char* buf, size_t size);
  ssize_t readInflated(char* buf, size_t size);

  int fd_ = -1;
  std::FILE* file_ = nullptr;
  bool gzip_ = false;
  void* hash_ = nullptr;  // EVP_MD_CTX
  bool damaged_ = false;
  z_stream z_{};
  bool zInit_ = false, zEnd_ = false, eof_ = false;
  static constexpr size_t kBlock = 65536;
  std::unique_ptr<unsigned char[]> in_;  // gzip input, only for a gzip file
};

}  // namespace audit
