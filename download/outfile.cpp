#include "download/outfile.h"

#include <cerrno>
#include <string_view>

#include "platform/files.h"

OutputFile::~OutputFile() {
  outputDiscard(this);
}

int outputCreate(OutputFile* f, const char* target) {
  outputDiscard(f);
  if (platform::checkReplaceable(target) != 0) return -1;
  f->target = target;
  // Never the final name of a journal or -D file (".ej", ".asc", ".gz"): the temporary
  // name is hidden and its random part holds no ".".
  platform::InterruptGuard guard;
  std::string name;
  int fd = platform::createBeside(target, 0644, &name);
  if (fd < 0) return -1;
  f->fd.reset(fd);
  f->temp = std::move(name);
  platform::removeOnInterrupt(f->temp.c_str());
  return 0;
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
