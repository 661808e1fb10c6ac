// Baseline for bench/download.sh: bare vamorCommand round trips of one command text,
// with nothing done with the answers.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "vamorctl.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: download_rtt PORT COMMAND COUNT\n", stderr);
    return 1;
  }
  if (!vamorOpen(argv[1], 38400)) {
    fputs("port open error\n", stderr);
    return 1;
  }
  static AnswerRecord answer;
  long count = atol(argv[3]);
  auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    if (!vamorCommand(&answer, "%s", argv[2])) {
      fprintf(stderr, "%s refused: %d\n", argv[2], answer.result.code);
      return 1;
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  vamorClose();
  printf("%.0f\n", count / s);
  return 0;
}
