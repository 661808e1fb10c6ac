// The downloader's actions against a gateway whose answers are the fuzz input: memory dump
// blocks in base64 (D64) and hexadecimal (DMP), memory ranges read into a buffer, the
// journal directory and journal files (plain, compressed, and compressed unpacked), the
// printer's file system. The first two bytes choose the action and its settings, the rest
// is the gateway's answers, one a line. Files go to a private directory.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "download/session.h"
#include "fuzz/scripted_line.h"

namespace {

std::string workDir;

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
  if (!mkdtemp(dir)) abort();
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

  download::Session s;
  // The texts are formatted as download prints them, and then dropped.
  s.listener.text = [](std::string_view) {};
  download::open(&s, "kuv:", 38400);
  if (how & 0x40) vamorStartLogging((workDir + "/comm.log").c_str());
  const int memType = what & 3;
  const unsigned base = (what >> 2 & 3) * 64u;
  const int first = what >> 2 & 3;
  const int last = first + (what >> 4 & 3);
  const char* path = (how & 0x20) ? "/" : "ej/DKP-0001.ej";
  switch ((how & 7) % 6) {
    case 0: {
      download::DumpRequest req;
      req.memType = memType;
      req.base = base;
      req.end = (what >> 4) * 64u;
      req.base64 = (how & 0x08) != 0;
      req.output = workDir + "/eprom.bin";
      download::DumpResult result;
      download::dumpMemory(&s, &req, &result);
      break;
    }
    case 1: {
      std::vector<download::JournalEntry> entries;
      download::listJournal(&s, &entries);
      break;
    }
    case 2:
      for (int n = first; n <= last; ++n) {
        download::JournalRequest req;
        req.number = n;
        req.gzip = (how & 0x10) != 0;
        req.storePlain = (how & 0x80) != 0;
        req.maxPlainSize = 1 << 20;
        req.dir = workDir;
        download::JournalResult result;
        download::fetchJournal(&s, &req, &result);
        if (result.linkLost) break;
      }
      break;
    case 3:
      download::listFiles(&s, path);
      break;
    case 4:
      download::fetchFile(&s, path, workDir);
      break;
    case 5: {
      std::vector<unsigned char> buf((what >> 4) * 37u + 1);
      download::readMemory(&s, memType, base + (what & 3), buf.data(), buf.size());
      break;
    }
  }
  download::close(&s);
  emptyWorkDir();
  return 0;
}
