#include "download/outfile.h"

#include <cerrno>
#include <string_view>

#include "platform/files.h"

namespace {

// ".NAME.XXXXXX" beside the target, so the rename stays on one file system; hidden, and
// never the final name of a journal or -D file (".ej", ".asc", ".gz"): the random part
// holds no ".".
std::string tempName(std::string_view target) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  size_t slash = target.find_last_of("/\\");
  size_t baseAt = slash == std::string_view::npos ? 0 : slash + 1;
  std::string name(target.substr(0, baseAt));
  name += '.';
  name += target.substr(baseAt);
  name += '.';
  unsigned char random[6] = {};
  platform::randomBytes(random, sizeof random);
  for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
  return name;
}

}  // namespace

OutputFile::~OutputFile() {
  outputDiscard(this);
}

int outputCreate(OutputFile* f, const char* target) {
  outputDiscard(f);
  if (platform::checkReplaceable(target) != 0) return -1;
  f->target = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = tempName(f->target);
    platform::InterruptGuard guard;
    int fd = platform::createNewFile(name.c_str());
    if (fd >= 0) {
      f->fd.reset(fd);
      f->temp = std::move(name);
      platform::removeOnInterrupt(f->temp.c_str());
      return 0;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int outputWrite(OutputFile* f, const void* data, size_t len, unsigned long offset) {
  return platform::writeAt(f->fd.get(), data, len, offset);
}

int outputCommit(OutputFile* f) {
  if (f->temp.empty()) {
    errno = EBADF;
    return -1;
  }
  // Checked again at the end: the target may have changed during the transfer. The move
  // itself replaces a link rather than following it, so nothing is written through one.
  platform::InterruptGuard guard;
  if (platform::closeFile(f->fd.release()) != 0 ||
      platform::checkReplaceable(f->target.c_str()) != 0 ||
      platform::replaceFile(f->temp.c_str(), f->target.c_str()) != 0) {
    int saved = errno;
    outputDiscard(f);
    errno = saved;
    return -1;
  }
  platform::keepOnInterrupt(f->temp.c_str());
  f->temp.clear();
  return 0;
}

void outputDiscard(OutputFile* f) {
  platform::InterruptGuard guard;
  f->fd.reset();
  if (!f->temp.empty()) {
    platform::removeFile(f->temp.c_str());
    platform::keepOnInterrupt(f->temp.c_str());
  }
  f->temp.clear();
}

void outputRemoveOnSignals() {
  platform::installInterruptCleanup();
}
