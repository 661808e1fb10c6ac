#include "download/download.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "download/outfile.h"
#include "platform/console.h"

namespace {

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

const char* const memNames[] = {"sram", "flash", "eprom", "eeprom"};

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

}  // namespace

const char* memoryName(int memType) {
  return memNames[memType];
}

int downloadMain(int argc, char** argv) {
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
  if (!s.output) s.output = optind < argc ? argv[optind] : memNames[s.memType];

  if (!vamorOpen(s.port, 38400)) {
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
    case ACT_DUMP:
      status = dumpMemory(&s);
      break;
    case ACT_EJLIST:
      status = listJournal();
      break;
    case ACT_EJGET:
      status = getJournals(&s);
      break;
    case ACT_FSLIST:
      status = listFiles(s.path);
      break;
    case ACT_FSGET:
      status = getFile(s.path);
      break;
  }
  vamorClose();
  return status;
}
