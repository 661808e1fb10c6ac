/*
 * Turns a closing cell into text, either as the full line of ostrel-sk or as a CSV row. Both forms
 * append to the caller's buffer through a writer that cuts at its end, and they share one block of
 * totals. The date goes in first, the amounts then get decimal commas, and the check value comes
 * last.
 */
#include "eprom/zrecord.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codec/base64.h"
#include "codec/money.h"

namespace {

// Appends formatted text to a caller's buffer, cutting at its end.
struct Appender {
  char* buf;
  size_t size;
  size_t len = 0;

  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    // Also covers size 0, where size - 1 below would wrap.
    if (len + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + len, size - len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the uncut length, so it is clamped: size 10, len 4 and n 20 give 9.
    if (n > 0) len = std::min(size - 1, len + static_cast<size_t>(n));
  }
};

void addCounters(Appender* a, const zreport_sk_t* z) {
  for (const pcounter_t* p :
       {&z->vratene, &z->zlavy, &z->zaporne, &z->neplatny, &z->storna, &z->cash})
    a->add("%u;%.2f;", getWord(p->count), ml2d(p->amount));
}

// Fields shared by both forms: GT1, GT2, GT3, the four rates, receipts, counters.
void addTotals(Appender* a, const zreport_sk_t* z) {
  double gt1 = ml2d(z->GT1), gt3 = ml2d(z->GT3);
  // GT2 is not stored but derived as GT1 - GT3.
  a->add("%.2f;%.2f;%.2f;", gt1, gt1 - gt3, gt3);
  for (int r = 0; r < 4; ++r) a->add("%.2f;%.2f;", ml2d(z->vatGross[r]), ml2d(z->vatValue[r]));
  a->add("%u;", getWord(z->receipts));
  addCounters(a, z);
}

}  // namespace

void sigHashText(const cell_t* cell, char* buf, size_t size) {
  if (b64enc(cell->zreport.sigHash, sizeof cell->zreport.sigHash, buf, size) < 0 && size)
    buf[0] = '\0';
}

void decimalCommas(char* buf, size_t from) {
  for (size_t k = from; buf[k] != '\0'; ++k)
    if (buf[k] == '.') buf[k] = ',';
}

void zLine(const cell_t* cell, char* buf, size_t size) {
  const zreport_sk_t* z = &cell->zreport;
  Appender a{buf, size};
  buf[0] = '\0';
  char text[HDR_TEXT_SIZE];
  hdrDateText(&cell->header, text, sizeof text);
  a.add("%s;%u;", text, getWord(z->number));
  zdateText(z->zdate, text, sizeof text);
  a.add("%s", text);
  // Commas start here, because the periods in dates such as 29.06.2009 must stay.
  size_t numbersFrom = a.len;
  addTotals(&a, z);
  decimalCommas(buf, numbersFrom);
  char sig[8];
  sigHashText(cell, sig, sizeof sig);
  a.add("=%s", sig);
}

void zCsvRow(const cell_t* cell, char* buf, size_t size) {
  const zreport_sk_t* z = &cell->zreport;
  Appender a{buf, size};
  buf[0] = '\0';
  char text[HDR_TEXT_SIZE];
  hdrDateText(&cell->header, text, sizeof text);
  a.add("%s;", text);
  size_t numbersFrom = a.len;
  a.add("%u;", getWord(z->number));
  addTotals(&a, z);
  double gross = 0, vat = 0;
  for (int r = 0; r < 4; ++r) gross += ml2d(z->vatGross[r]);
  for (int r = 0; r < 4; ++r) vat += ml2d(z->vatValue[r]);
  // The third sum covers vratene, zlavy and zaporne; storna is left out.
  a.add("%.2f;%.2f;%.2f;", gross, vat,
        ml2d(z->vratene.amount) + ml2d(z->zlavy.amount) + ml2d(z->zaporne.amount));
  decimalCommas(buf, numbersFrom);
  char sig[8];
  sigHashText(cell, sig, sizeof sig);
  a.add("%s", sig);
}
