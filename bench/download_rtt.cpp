// Baseline for bench/download.sh: the same printer commands that a dump or a journal
// fetch sends, as bare vamorCommand round trips with nothing done with the answers.
//   download_rtt PORT dump COUNT    COUNT "DMP=2;addr" blocks over the fiscal memory
//   download_rtt PORT journal N     "EJOP=N", "EJRD" until the end, "EJCL"
// Prints the round trips per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vamorctl/vamorctl.h"

namespace {

AnswerRecord answer;

bool command(const char* text) {
  if (vamorCommand(&answer, "%s", text)) return true;
  fprintf(stderr, "%s refused: %d\n", text, answer.result.code);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[2], "dump") != 0 && strcmp(argv[2], "journal") != 0)) {
    fputs("usage: download_rtt PORT dump COUNT | download_rtt PORT journal N\n", stderr);
    return 1;
  }
  if (!vamorOpen(argv[1], 38400)) {
    fputs("port open error\n", stderr);
    return 1;
  }
  long n = atol(argv[3]);
  long commands = 0;
  char text[64];
  auto t0 = std::chrono::steady_clock::now();
  if (argv[2][0] == 'd') {
    for (long i = 0; i < n; ++i, ++commands) {
      snprintf(text, sizeof text, "DMP=2;%ld", i * 64 % 0x80000);
      if (!command(text)) return 1;
    }
  } else {
    snprintf(text, sizeof text, "EJOP=%ld", n);
    if (!command(text)) return 1;
    ++commands;
    do {
      if (!command("EJRD")) return 1;
      ++commands;
    } while (answer.fieldCount > 2 && strtoul(answer.fields[2].value, nullptr, 0) != 0);
    if (!command("EJCL")) return 1;
    ++commands;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  vamorClose();
  printf("%.0f\n", commands / s);
  return 0;
}
