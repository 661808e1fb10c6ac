// ostrel-sk: fiscal number, public key and daily closings of a Slovak fiscal
// memory image, printed for the operator and for varnel-sk.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "eprom/fiscalreport.h"

namespace {

// Goes to stdout even after an error; each caller then returns 1, including the one for -h.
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

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

}  // namespace

int main(int argc, char** argv) {
  fiscalReportRequest_t req;

  opterr = 0;  // the diagnostics below are this tool's own wording
  int c;
  // The leading colon makes getopt return ':' for a missing argument, which separates that case
  // from an unknown option.
  while ((c = getopt(argc, argv, ":kIFz:s:h")) != -1) {
    switch (c) {
      case 'k':
        req.keyFormat = KF_ARMORED;
        break;
      case 'I':
        req.keyFormat = KF_KEYID;
        break;
      case 'F':
        req.fiscalId = true;
        break;
      case 'z':
      case 's':
        req.closing = closingNumber(optarg);
        // Number and form are both overwritten, so the last of -z and -s wins: "-s 3 -z 5" prints
        // the full line of closing 5.
        req.sigHashOnly = c == 's';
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
  // Just the first operand is used; later ones are ignored.
  const char* path = argv[optind];
  // unique_ptr skips its deleter for a null pointer, so a failed open never reaches fclose.
  File fp(std::fopen(path, "rb"), std::fclose);
  if (!fp) {
    std::perror(path);
    return 1;
  }

  return writeFiscalReport(fp.get(), &req, stdout);
}
