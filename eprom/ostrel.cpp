// ostrel: CSV report of a fiscal memory image for a spreadsheet.
#include <cstdio>
#include <memory>

#include "eprom/csvreport.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: ostrel epromfile\n", stdout);
    return 1;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> img(std::fopen(argv[1], "rb"), std::fclose);
  if (!img) {
    std::perror(argv[1]);
    return 1;
  }
  return writeCsvReport(img.get(), argv[1]);
}
