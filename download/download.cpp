// download: the command line over the session API; it prints what the session hands on.
#include "download/download.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/outfile.h"
#include "download/session.h"
#include "platform/console.h"

namespace {

enum action_t { ACT_DUMP, ACT_EJLIST, ACT_EJGET, ACT_FSLIST, ACT_FSGET };

struct settings_t {
  const char* port = nullptr;
  const char* output = nullptr;
  int memType = 1;
  unsigned base = 0;
  unsigned end = 0;
  bool base64 = false;
  int first = 0;
  int last = 0;
  bool gzip = false;
  const char* logName = nullptr;
  const char* path = nullptr;  // shared by -d and -D
  action_t action = ACT_DUMP;
};

const char* const usageText =
    "usage: download [options]\n"
    "\t-p COMx:\n"
    "\t-o filename\n"
    "\t-t memtype\t0:SRAM,*1:FLASH,2:EPROM,3:EEPROM\n"
    "\t-b baseAddress\n"
    "\t-e endAddress\n"
    "\t-s size\n"
    "\t-6 Base64 dumping\n"
    "\t-l\tlist of ej directory\n"
    "\t-j first[..last]\tget journal file(s) (0-public key)\n"
    "\t-z\tej transfer in gzip format\n"
    "\t-L name\tlogging to file\n"
    "\t-d path\tdirectory list\n"
    "\t-D file\tdownload file\n";

int usage() {
  fputs(usageText, stdout);
  return 1;
}

// Fills s from the command line; false on an unknown option or a missing argument.
bool parseOptions(int argc, char** argv, settings_t* s) {
  int c;
  while ((c = getopt(argc, argv, "p:b:e:s:t:o:6lj:zL:d:D:")) != -1) {
    switch (c) {
      case 'p':
        s->port = optarg;
        break;
      case 'b':
        s->base = static_cast<unsigned>(strtoul(optarg, nullptr, 0));
        break;
      case 'e':
        s->end = static_cast<unsigned>(strtoul(optarg, nullptr, 0));
        break;
      // Relative to the base given so far, so -s only means a size after -b.
      case 's':
        s->end = s->base + static_cast<unsigned>(strtoul(optarg, nullptr, 0));
        break;
      case 't':
        s->memType = atoi(optarg);
        break;
      case 'o':
        s->output = optarg;
        break;
      case '6':
        s->base64 = true;
        break;
      case 'l':
        s->action = ACT_EJLIST;
        break;
      case 'j': {
        s->action = ACT_EJGET;
        int first = 0, last = 0;
        int n = sscanf(optarg, "%d..%d", &first, &last);
        if (n < 1) first = last = 0;
        if (n == 1) last = first;
        s->first = first;
        s->last = last;
        break;
      }
      case 'z':
        s->gzip = true;
        break;
      case 'L':
        s->logName = optarg;
        break;
      case 'd':
        s->action = ACT_FSLIST;
        s->path = optarg;
        break;
      case 'D':
        s->action = ACT_FSGET;
        s->path = optarg;
        break;
      default:
        return false;
    }
  }
  return true;
}

// True when ESC is waiting on the console; other waiting keys are consumed and ignored.
bool escPressed() {
  while (platform::kbhit()) {
    if (platform::getch() == 27) return true;
  }
  return false;
}

// -j first..last: every number in turn, until the link is lost or ESC.
int getJournals(download::Session* session, const settings_t* s) {
  for (int n = s->first; n <= s->last; ++n) {
    download::JournalRequest req;
    req.number = n;
    req.gzip = s->gzip;
    download::JournalResult result;
    download::fetchJournal(session, &req, &result);
    if (result.linkLost || result.aborted) break;
    if (n == s->last) break;  // a last number of INT_MAX must not wrap
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  settings_t s;
  if (!parseOptions(argc, argv, &s)) return usage();
  if (!s.port) {
    fputs("Illegal port", stdout);
    return 1;
  }
  if (s.memType < 0 || s.memType > 3) {
    printf("Invalid memtype (%d)\n", s.memType);
    return 2;
  }
  if (!s.output) s.output = optind < argc ? argv[optind] : memoryName(s.memType);

  download::Session session;
  // Progress lines, which end in a carriage return, are seen at once.
  session.listener.text = [](std::string_view text) {
    fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty() && text.back() == '\r') fflush(stdout);
  };
  session.listener.systemError = [](std::string_view line) {
    fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  };
  session.listener.stop = escPressed;
  if (download::open(&session, s.port, 38400) != 0) {
    fputs("port open error\n", stdout);
    return 1;
  }
  if (s.logName) vamorStartLogging(s.logName);
  // Every action waits on the printer and lets ESC stop it. The console's signal handlers
  // come first so that the ones removing a temporary file can pass signals on to them.
  platform::consoleInit();
  outputRemoveOnSignals();

  int status = 0;
  switch (s.action) {
    case ACT_DUMP: {
      download::DumpRequest req;
      req.memType = s.memType;
      req.base = s.base;
      req.end = s.end;
      req.base64 = s.base64;
      req.output = s.output;
      download::DumpResult result;
      status = download::dumpMemory(&session, &req, &result);
      // ESC ends the dump at once, the link left as it is.
      if (result.aborted) return status;
      break;
    }
    case ACT_EJLIST:
      status = download::listJournal(&session, nullptr);
      break;
    case ACT_EJGET:
      status = getJournals(&session, &s);
      break;
    case ACT_FSLIST:
      status = download::listFiles(&session, s.path);
      break;
    case ACT_FSGET:
      status = download::fetchFile(&session, s.path, "");
      break;
  }
  download::close(&session);
  return status;
}
