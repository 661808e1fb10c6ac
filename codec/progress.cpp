/*
 * Formats each figure into its own small buffer, then joins them into the caller's line. A piece
 * too long for its buffer is cut, as is the whole line. Slovak changes the decimal sign and the
 * words for time left.
 */
#include "codec/progress.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Decimal units, as line rates are counted.
void amount(double value, const char* unit, progressLang_t lang, char* out, size_t size) {
  // The unit is chosen before rounding, so 999999 bytes print as 1000.0 kB.
  if (value < 1000)
    std::snprintf(out, size, "%.0f %s", value, unit);
  else if (value < 1e6)
    std::snprintf(out, size, "%.1f k%s", value / 1e3, unit);
  else
    std::snprintf(out, size, "%.2f M%s", value / 1e6, unit);
  if (lang == PROGRESS_SK)
    for (char* c = out; *c; ++c)
      if (*c == '.') *c = ',';
}

void duration(double seconds, char* out, size_t size) {
  // Rounding comes before the split, so 59.6 gives 1:00 and not 0:60.
  long s = std::lround(seconds);
  if (s >= 3600)
    std::snprintf(out, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(out, size, "%ld:%02ld", s / 60, s % 60);
}

}  // namespace

size_t formatProgress(const progress_t* p, progressLang_t lang, char* out, size_t outSize) {
  if (outSize == 0) return 0;
  char count[48], bytes[24], rate[24], left[32] = "";
  if (p->total > 0)
    std::snprintf(count, sizeof count, "%lu/%lu", p->done, p->total);
  else
    std::snprintf(count, sizeof count, "%lu", p->done);
  amount(static_cast<double>(p->bytes), "B", lang, bytes, sizeof bytes);
  // A rate over less than a tenth of a second says nothing yet.
  double perSecond = p->seconds >= 0.1 ? static_cast<double>(p->bytes) / p->seconds : 0;
  amount(perSecond, "B/s", lang, rate, sizeof rate);
  if (p->fraction > 0 && p->seconds >= 0.1) {
    double f = p->fraction < 1 ? p->fraction : 1;
    char time[24];
    // Assumes the average pace holds: 30 s at fraction 0.25 leave 30 * 0.75 / 0.25 = 90 s, shown
    // as 1:30.
    duration(p->seconds * (1 - f) / f, time, sizeof time);
    std::snprintf(left, sizeof left, lang == PROGRESS_SK ? ", zostáva %s" : ", %s left", time);
  } else if (p->fraction >= 0) {
    std::snprintf(left, sizeof left, lang == PROGRESS_SK ? ", zostáva -:--" : ", -:-- left");
  }
  int n = std::snprintf(out, outSize, "%s, %s, %s%s", count, bytes, rate, left);
  // snprintf returns the length it wanted, which after a cut exceeds what out holds.
  return n < 0 ? 0 : std::strlen(out);
}
