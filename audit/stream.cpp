#include "audit/stream.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codec/hex.h"

namespace audit {

JournalStream::~JournalStream() {
  if (file_) std::fclose(file_);
  if (fd_ >= 0) close(fd_);
  if (zInit_) inflateEnd(&z_);
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(hash_));
}

int JournalStream::open(const std::string& path, bool gzip, bool hash) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return errno;
  struct stat st;
  if (fstat(fd_, &st) != 0) return errno;
  // A directory or a device named like a journal is no journal file.
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  gzip_ = gzip;
  if (gzip_) {
    // 16 + window bits: a gzip header and trailer, whose CRC zlib checks.
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) return ENOMEM;
    zInit_ = true;
    in_ = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
  }
  if (hash) {
    auto* ctx = EVP_MD_CTX_new();
    hash_ = ctx;
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) return ENOMEM;
  }
  cookie_io_functions_t io{};
  io.read = &JournalStream::readCookie;
  file_ = fopencookie(this, "r", io);
  return file_ ? 0 : errno;
}

ssize_t JournalStream::readCookie(void* cookie, char* buf, size_t size) {
  auto* self = static_cast<JournalStream*>(cookie);
  return self->gzip_ ? self->readInflated(buf, size) : self->readStored(buf, size);
}

ssize_t JournalStream::readStored(char* buf, size_t size) {
  ssize_t n;
  do n = ::read(fd_, buf, size);
  while (n < 0 && errno == EINTR);
  if (n > 0 && hash_)
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(hash_), buf, static_cast<size_t>(n));
  return n;
}

ssize_t JournalStream::readInflated(char* buf, size_t size) {
  z_.next_out = reinterpret_cast<Bytef*>(buf);
  z_.avail_out = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
  const uInt wanted = z_.avail_out;
  auto broken = [&] {
    damaged_ = true;  // broken data, or the file ends inside a member
    errno = EIO;
    return -1;
  };
  while (z_.avail_out == wanted) {
    if (z_.avail_in == 0) {
      if (eof_) {
        if (zEnd_) break;  // the last member ended with the file
        return broken();
      }
      ssize_t n = readStored(reinterpret_cast<char*>(in_.get()), kBlock);
      if (n < 0) return -1;
      eof_ = n == 0;
      z_.next_in = in_.get();
      z_.avail_in = static_cast<uInt>(n);
      continue;
    }
    if (zEnd_) {
      // More bytes after a whole member: a gzip file may hold several, one after another.
      if (inflateReset(&z_) != Z_OK) return broken();
      zEnd_ = false;
    }
    int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END)
      zEnd_ = true;
    else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z_.avail_in == 0))
      return broken();  // with input left, no progress is damage, never a loop
  }
  return static_cast<ssize_t>(wanted - z_.avail_out);
}

int JournalStream::drain() {
  if (!file_) return -1;
  auto sink = std::make_unique_for_overwrite<char[]>(kBlock);
  while (std::fread(sink.get(), 1, kBlock, file_) > 0) {
  }
  return std::ferror(file_) || damaged_ ? -1 : 0;
}

std::string JournalStream::sha256() const {
  if (!hash_) return {};
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  bool ok = copy && EVP_MD_CTX_copy_ex(copy, static_cast<EVP_MD_CTX*>(hash_)) == 1 &&
            EVP_DigestFinal_ex(copy, md, &len) == 1;
  EVP_MD_CTX_free(copy);
  if (!ok) return {};
  return hexString(md, len, HexCase::Lower);
}

}  // namespace audit
