/*
 * Prints the selected parts of an image in a fixed order: fiscal number, key, closings. Cell 0 is
 * checked before anything else, so an unusable image gives just its message line. The fiscal
 * number and the key each switch the closings off unless a closing number was given. The closings
 * come from a second walk, which starts again at cell 0.
 */
#include "eprom/fiscalreport.h"

#include <cctype>
#include <climits>
#include <string_view>

#include "codec/cell.h"
#include "codec/cellio.h"
#include "eprom/fiscalmemory.h"
#include "eprom/zrecord.h"

long long closingNumber(const char* s) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  long long n = 0;
  // Digits stop counting once n reaches LLONG_MAX / 100: the result stays huge, and neither the
  // next step nor the negation can overflow.
  for (; std::isdigit(static_cast<unsigned char>(*s)); ++s)
    if (n < LLONG_MAX / 100) n = n * 10 + (*s - '0');
  return negative ? -n : n;
}

namespace {

void printClosings(FILE* img, const fiscalReportRequest_t* req, FILE* out) {
  cell_t cell;
  bool more = readCell(img, 0, &cell);
  for (long addr = 0; addr <= CELL_RECORD_LAST && more; ++addr, more = readNextCell(img, &cell)) {
    if (cellType(cell.header) != CT_ZREPORT) continue;
    if (req->closing != 0 && getWord(cell.zreport.number) != req->closing) continue;
    char line[ZLINE_SIZE];
    if (req->sigHashOnly) {
      sigHashText(&cell, line, sizeof line);
      std::fprintf(out, "SIGHASH:=%s\n", line);
    } else {
      zLine(&cell, line, sizeof line);
      std::fprintf(out, "%s\n", line);
    }
  }
}

}  // namespace

int writeFiscalReport(FILE* img, const fiscalReportRequest_t* req, FILE* out) {
  cell_t cell;
  char msg[128];
  if (readFiscalIdCell(img, &cell, msg, sizeof msg) != 0) {
    std::fputs(msg, out);
    return 1;
  }

  bool dumpClosings = true;
  if (req->fiscalId) {
    std::string_view dkp = fieldText(cell.fiscalid_sk.fiscalID);
    std::fprintf(out, "FISCALID:%.*s\n", static_cast<int>(dkp.size()), dkp.data());
    dumpClosings = req->closing != 0;
  }
  if (req->keyFormat != KF_NONE) {
    // With -F the fiscal line is already out when a damaged key ends the report here.
    if (dumpkey(img, req->keyFormat, out) != 0) return 1;
    dumpClosings = req->closing != 0;
  }
  if (dumpClosings) printClosings(img, req, out);
  return 0;
}
