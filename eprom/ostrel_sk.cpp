// ostrel-sk: fiscal number, public key and daily closings of a Slovak fiscal
// memory image, printed for the operator and for varnel-sk.
#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "codec/cell.h"
#include "codec/cellio.h"
#include "eprom/fiscalkey.h"
#include "eprom/fiscalmemory.h"
#include "eprom/zrecord.h"

namespace {

void usage() {
  std::fputs(
      "usage: ostrel-sk [options] epromfile\n"
      "options:\n"
      "  -k     export public key\n"
      "  -I     export public key ID\n"
      "  -F     print fiscal ID\n"
      "  -z N   dump Nth Z cell\n"
      "  -s N   dump Nth Z cell sighash only\n"
      "  -h     display this help\n",
      stdout);
}

// Reads N as atoi does, but saturates instead of wrapping, so a huge number can never
// come out as a small closing number.
long long closingNumber(const char* s) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  long long n = 0;
  for (; std::isdigit(static_cast<unsigned char>(*s)); ++s)
    if (n < LLONG_MAX / 100) n = n * 10 + (*s - '0');
  return negative ? -n : n;
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

}  // namespace

int main(int argc, char** argv) {
  int keyFormat = KF_NONE;
  bool fiscalId = false, sigOnly = false;
  long long wanted = 0;

  opterr = 0;  // the diagnostics below are this tool's own wording
  int c;
  while ((c = getopt(argc, argv, ":kIFz:s:h")) != -1) {
    switch (c) {
      case 'k':
        keyFormat = KF_ARMORED;
        break;
      case 'I':
        keyFormat = KF_KEYID;
        break;
      case 'F':
        fiscalId = true;
        break;
      case 'z':
      case 's':
        wanted = closingNumber(optarg);
        sigOnly = c == 's';
        break;
      case 'h':
        usage();
        return 1;
      case ':':
        std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], optopt);
        usage();
        return 1;
      default:
        std::fprintf(stderr, "%s: unknown option -- %c\n", argv[0], optopt);
        usage();
        return 1;
    }
  }
  if (optind >= argc) {
    usage();
    return 1;
  }
  const char* path = argv[optind];
  File fp(std::fopen(path, "rb"), std::fclose);
  if (!fp) {
    std::perror(path);
    return 1;
  }

  cell_t cell;
  char msg[128];
  if (readFiscalIdCell(fp.get(), &cell, msg, sizeof msg) != 0) {
    std::fputs(msg, stdout);
    return 1;
  }

  bool dumpClosings = true;
  if (fiscalId) {
    std::string_view dkp = fieldText(cell.fiscalid_sk.fiscalID);
    std::printf("FISCALID:%.*s\n", static_cast<int>(dkp.size()), dkp.data());
    dumpClosings = wanted != 0;
  }
  if (keyFormat != KF_NONE) {
    if (dumpkey(fp.get(), keyFormat, stdout) != 0) return 1;
    dumpClosings = wanted != 0;
  }
  if (dumpClosings) {
    bool more = readCell(fp.get(), 0, &cell);
    for (long addr = 0; addr <= CELL_RECORD_LAST && more;
         ++addr, more = readNextCell(fp.get(), &cell)) {
      if (cellType(cell.header) != CT_ZREPORT) continue;
      if (wanted != 0 && getWord(cell.zreport.number) != wanted) continue;
      char line[ZLINE_SIZE];
      if (sigOnly) {
        sigHashText(&cell, line, sizeof line);
        std::printf("SIGHASH:=%s\n", line);
      } else {
        zLine(&cell, line, sizeof line);
        std::printf("%s\n", line);
      }
    }
  }
  return 0;
}
