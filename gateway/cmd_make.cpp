/*
 * Creates the directory of a simulated printer, or adds days to one made before, and prints where
 * its parts are. cmdMakePrinter reads the whole command line before it picks the way, so options
 * may come in any order. A new printer gets a recipe of its options; --extend reads it back and
 * takes seed, start date and day count from there.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway/civiltime.h"
#include "gateway/extend.h"
#include "gateway/kuvcommands.h"
#include "gateway/printerfiles.h"
#include "journal/filename.h"

namespace kuv {

const char* const kMakeUsage =
    "kuv make-printer DIR [--days N] [--seed S] [--tamper K] [--z-label-cp1250 K]\n"
    "                                [--start-date YYYY-MM-DD]\n"
    "       kuv make-printer DIR --extend N [--tamper K] [--z-label-cp1250 K]\n";

namespace {

void printMade(const char* dir, const Printer& printer, int firstDay, int lastDay) {
  printf("DKP: %s\n", printer.dkp.c_str());
  printf("eprom: %s/eprom.bin\n", dir);
  // With --days 0 this runs from 1 to 0 and lists no journal.
  for (int z = firstDay; z <= lastDay; ++z)
    printf("journal: %s/ej/%s\n", dir, journal::journalFileName(printer.dkp, z).c_str());
  printf("key entry: %s/ej/%s\n", dir, journal::keyEntryFileName(printer.dkp).c_str());
  printf("file system: %s/fs\n", dir);
}

}  // namespace

int cmdMakePrinter(int argc, char** argv) {
  MakeOptions opt;
  const char* dir = nullptr;
  int extend = 0;
  const char* fixed = nullptr;  // an option that --extend takes from the printer itself
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    long v = 0;
    // Reads the number after option i into v and moves i onto it, so the loop's own ++i goes on to
    // the next option. When the value is missing or refused, i stays and the caller returns 1.
    auto value = [&](long lo, long hi) {
      if (i + 1 >= argc || !parseInt(argv[i + 1], lo, hi, &v)) {
        printf("kuv make-printer: bad value for %s\n", a.c_str());
        return false;
      }
      ++i;
      return true;
    };
    if (a == "--days") {
      if (!value(0, 9999)) return 1;
      opt.days = static_cast<int>(v);
      // value has moved i, so the option's name is now one place back.
      fixed = argv[i - 1];
    } else if (a == "--seed") {
      if (!value(0, 0x7FFFFFFF)) return 1;
      opt.seed = static_cast<uint64_t>(v);
      fixed = argv[i - 1];
    } else if (a == "--extend") {
      if (!value(1, 9999)) return 1;
      extend = static_cast<int>(v);
    } else if (a == "--tamper") {
      if (!value(1, 9999)) return 1;
      opt.tamper = static_cast<int>(v);
    } else if (a == "--z-label-cp1250") {
      if (!value(1, 9999)) return 1;
      opt.zLabelCp1250 = static_cast<int>(v);
    } else if (a == "--start-date") {
      // YYYY-MM-DD: recent dates give signatures that today's OpenPGP defaults refuse.
      int y = 0, m = 0, d = 0;
      char end = 0;
      // The trailing %c catches anything after the day: "2011-03-02" converts three fields,
      // "2011-03-02x" four, and is refused.
      if (i + 1 >= argc || std::sscanf(argv[i + 1], "%4d-%2d-%2d%c", &y, &m, &d, &end) != 3 ||
          y < 1990 || y > 2099 || m < 1 || m > 12 || d < 1 || d > 31) {
        printf("kuv make-printer: bad value for %s (YYYY-MM-DD)\n", a.c_str());
        return 1;
      }
      opt.startDay = daysFromCivil(y, m, d);
      // Here i still stands on the option itself, unlike after value.
      fixed = argv[i];
      ++i;
    } else if (a.size() > 1 && a[0] == '-') {
      printf("kuv make-printer: unknown option %s\n", a.c_str());
      return 1;
    } else if (!dir) {
      dir = argv[i];
    } else {
      printf("kuv make-printer: more than one directory\n");
      return 1;
    }
  }
  if (!dir) {
    printf("usage: %s", kMakeUsage);
    return 1;
  }
  Printer printer;
  std::string error;
  // Zero means --extend was not given, since value takes nothing below 1 for it.
  if (extend) {
    if (fixed) {
      printf("kuv make-printer: %s with --extend: the printer keeps its own\n", fixed);
      return 1;
    }
    int before = 0;
    if (extendPrinterDir(dir, extend, opt.tamper, opt.zLabelCp1250, &printer, &before, &error)) {
      printf("kuv make-printer: %s\n", error.c_str());
      return 1;
    }
    // A printer of 30 days with --extend 5 lists journals 31 to 35.
    printMade(dir, printer, before + 1, before + extend);
    return 0;
  }
  // The recipe is written only after makePrinterDir succeeded; readRecipe refuses a directory
  // without one.
  if (makePrinterDir(dir, opt, &printer, &error) != 0 || writeRecipe(dir, opt, &error) != 0) {
    printf("kuv make-printer: %s\n", error.c_str());
    return 1;
  }
  printMade(dir, printer, 1, opt.days);
  return 0;
}

}  // namespace kuv
