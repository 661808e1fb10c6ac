/*
 * Turns epoch seconds into Central European wall-clock time and back. Both directions go through a
 * count of days since 1970-01-01 and through isDst, which compares the instant with the two
 * switch-over instants of its year. Inside the day arithmetic the year starts in March, so that
 * the leap day comes last and one formula fits the month lengths.
 */
#include "gateway/civiltime.h"

namespace kuv {
namespace {

void civilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// Last Sunday of the month, 01:00 UTC: the EU switch-over instant.
int64_t switchOver(int year, int month) {
  // March and October, the two months asked for, both have 31 days. For March 2011 the 31st is a
  // Thursday, weekday 4, which gives Sunday the 27th.
  int64_t last = daysFromCivil(year, month, 31);
  int64_t weekday = (last + 4) % 7;  // 1970-01-01 was a Thursday (4); Sunday = 0
  if (weekday < 0) weekday += 7;
  return (last - weekday) * 86400 + 3600;
}

bool isDst(int64_t epoch) {
  int y, m, d;
  civilFromDays(epoch / 86400, &y, &m, &d);
  return epoch >= switchOver(y, 3) && epoch < switchOver(y, 10);
}

}  // namespace

int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Civil localTime(int64_t epoch) {
  Civil c{};
  c.dst = isDst(epoch);
  int64_t local = epoch + (c.dst ? 7200 : 3600);
  int64_t days = local / 86400, secs = local % 86400;
  civilFromDays(days, &c.year, &c.month, &c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

int64_t fromLocal(int y, int m, int d, int hh, int mm, int ss) {
  // naive reads the local time as UTC. An hour less is the true instant in winter; in summer it is
  // an hour late, which matters to isDst only around a switch-over.
  int64_t naive = daysFromCivil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
  return naive - (isDst(naive - 3600) ? 7200 : 3600);
}

}  // namespace kuv
