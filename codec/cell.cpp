/*
 * Builds and prints the dates of a cell: the BCD timestamp in its header and the packed two-byte
 * closing date.
 */
#include "codec/cell.h"

#include <cstdio>

#include "codec/money.h"
#include "platform/wallclock.h"

// The month straddles the bytes: its low bit is bit 7 of the first. 09 EB gives year 9, month 3 *
// 2 + 0 = 6, day 29.
void pdateDecode(const unsigned char* zdate, int* day, int* month, int* year) {
  *year = zdate[0] & 0x7F;
  *month = (zdate[1] & 7) * 2 + (zdate[0] >> 7);
  *day = zdate[1] >> 3;
}

// Nothing is masked, so a year above 127 would run into the month bits.
void pdateEncode(int day, int month, int year, unsigned char* zdate) {
  putWord(zdate, static_cast<unsigned>(year | month << 7 | day << 11));
}

// Reserved flag bits keep their old values, and the check byte is not updated.
void makeCellHdr(cell_t* cell, int type, time_t t) {
  std::tm tm{};
  platform::localTime(t, &tm);
  header_t* h = &cell->header;
  i2bcd(tm.tm_year + 1900, &h->date[0], 2);
  i2bcd(tm.tm_mon + 1, &h->date[2], 1);
  i2bcd(tm.tm_mday, &h->date[3], 1);
  i2bcd(tm.tm_hour, &h->time[0], 1);
  i2bcd(tm.tm_min, &h->time[1], 1);
  i2bcd(tm.tm_sec, &h->time[2], 1);
  setCellType(h, type);
  setBits(&h->flags, HDR_CRC_PROTECT, true);
}

void hdrDateText(const header_t* hdr, char* buf, size_t size) {
  std::snprintf(buf, size, "%02x.%02x.%02x%02x;%02x:%02x:%02x", hdr->date[3], hdr->date[2],
                hdr->date[0], hdr->date[1], hdr->time[0], hdr->time[1], hdr->time[2]);
}

void zdateText(const unsigned char* zdate, char* buf, size_t size) {
  int day, month, year;
  pdateDecode(zdate, &day, &month, &year);
  std::snprintf(buf, size, "%02d.%02d.%04d;", day, month, 2000 + year);
}
