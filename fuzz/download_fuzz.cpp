// The downloader's actions against a gateway whose answers are the fuzz input: memory dump
// blocks in base64 (D64) and hexadecimal (DMP), the journal directory and journal files,
// the printer's file system. The first two bytes choose the action and its settings, the
// rest is the gateway's answers, one a line. Files go to a private working directory,
// entered only during the action so that libFuzzer's relative paths keep their meaning.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/download.h"
#include "fuzz/scripted_line.h"

namespace {

std::string workDir;
int homeFd = -1;

void emptyWorkDir() {
  DIR* d = opendir(workDir.c_str());
  if (!d) abort();
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") unlink((workDir + "/" + name).c_str());
  }
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/vamor-fuzz-download.XXXXXX";
  homeFd = open(".", O_RDONLY | O_DIRECTORY);
  if (!mkdtemp(dir) || homeFd < 0) abort();
  workDir = dir;
  // The pipe link speaks only through a directory of this user that no one else writes.
  setenv("VAMOR_PIPE_DIR", dir, 1);
  atexit([] {
    emptyWorkDir();
    rmdir(workDir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t how = data[0], what = data[1];
  scripted::load(data + 2, size - 2, scripted::Delivery::Messages, 0);

  settings_t s;
  s.port = "kuv:";
  s.output = "eprom.bin";
  s.action = static_cast<action_t>((how & 7) % 5);
  s.base64 = (how & 0x08) != 0;
  s.gzip = (how & 0x10) != 0;
  s.memType = what & 3;
  s.base = (what >> 2 & 3) * 64u;
  s.end = (what >> 4) * 64u;
  s.first = what >> 2 & 3;
  s.last = s.first + (what >> 4 & 3);
  s.path = (how & 0x20) ? "/" : "ej/DKP-0001.ej";

  if (chdir(workDir.c_str()) != 0) abort();
  vamorOpen(s.port, 38400);
  if (how & 0x40) vamorStartLogging("comm.log");
  switch (s.action) {
    case ACT_DUMP:
      dumpMemory(&s);
      break;
    case ACT_EJLIST:
      listJournal();
      break;
    case ACT_EJGET:
      getJournals(&s);
      break;
    case ACT_FSLIST:
      listFiles(s.path);
      break;
    case ACT_FSGET:
      getFile(s.path);
      break;
  }
  vamorClose();
  if (fchdir(homeFd) != 0) abort();
  emptyWorkDir();
  return 0;
}
