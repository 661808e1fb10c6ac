// The figures of a transfer under way as one short line of text, the same in a terminal
// and in the window: items done of all, bytes so far, rate and time left.
#pragma once

#include <cstddef>

struct progress_t {
  unsigned long done = 0;        // items done (journals, cells)
  unsigned long total = 0;       // items in all; 0 when not known yet
  unsigned long long bytes = 0;  // bytes that crossed so far
  double seconds = 0;            // since the transfer began
  double fraction = -1;          // share of the work done, 0 to 1; below 0 when not known
};

enum progressLang_t { PROGRESS_EN, PROGRESS_SK };

// "12/365, 1.21 MB, 10.5 kB/s, 0:42 left" (English) or "12/365, 1,21 MB, 10,5 kB/s,
// zostáva 0:42" (Slovak, UTF-8). Without a total only the count is shown, without a
// fraction no time left; the text is cut to outSize. Returns the length written.
size_t formatProgress(const progress_t* p, progressLang_t lang, char* out, size_t outSize);
