/*
 * Converts between stored bytes and C values for money, dates and cell headers, and moves cells to
 * and from an image file. The BCD writers build on i2bcd, which makeCellHdr also uses for its date
 * and time. writeCell sets the check byte last, so a header must be filled in before it. The
 * random generator keeps its state in seed, shared by randomize and random2.
 */
#include "eprutil.h"

#include <climits>
#include <cmath>

#include "crc.h"

namespace {
uint32_t seed = 0xFFFFFFFF;
}

double bcd2d(const unsigned char* src, int len) {
  // Nibbles above 9 are taken at their value on purpose: the reports show what is stored.
  double acc = 0.0;
  for (int k = 0; k < len; ++k) acc = (acc * 10 + (src[k] >> 4)) * 10 + (src[k] & 15);
  return acc / 100;
}

double ml2d(const unsigned char* src) {
  uint64_t u = 0;
  for (int k = 5; k >= 0; --k) u = (u << 8) | src[k];
  // Copies the sign bit of the 48-bit number into the upper 16 bits.
  if (u & (uint64_t{1} << 47)) u |= ~uint64_t{0} << 48;
  return static_cast<double>(static_cast<int64_t>(u)) / 100.0;
}

// Fills from the last byte, two digits each, so short values get leading zeros and digits that do
// not fit are lost.
void i2bcd(int value, unsigned char* dst, int len) {
  for (int k = len - 1; k >= 0; --k) {
    dst[k] = static_cast<unsigned char>((value % 10) | ((value / 10 % 10) << 4));
    value /= 100;
  }
}

void d2bcd(double value, unsigned char* dst, int len) {
  double v = value * 100.0;
  for (int k = len - 1; k >= 0; --k) {
    // fmod leaves just two digits, so the int conversion stays in range even for large amounts.
    i2bcd(static_cast<int>(std::fmod(std::trunc(v), 100.0)), &dst[k], 1);
    v = v / 100.0;
  }
}

// Takes hundredths and cuts any fraction; ml2d divides by 100 on the way back.
void d2ml(double d, unsigned char* dst) {
  auto u = static_cast<uint64_t>(static_cast<int64_t>(d));
  for (int k = 0; k < 6; ++k) dst[k] = static_cast<unsigned char>(u >> (8 * k));
}

double round2(double value, double factor) {
  double q = value / factor;
  double r = value < 0 ? std::ceil(q - 0.5) : std::floor(q + 0.5);
  return r * factor;
}

void randomize(uint32_t newseed) {
  seed = newseed;
}

// Joins 11, 10 and 10 bits from three generator steps into a non-negative 31-bit number, then
// reduces it; max must not be 0. The same seed repeats the same sequence.
long random2(long max) {
  uint32_t s1 = seed * 1103515245u + 12345u;
  uint32_t s2 = s1 * 1103515245u + 12345u;
  uint32_t s3 = s2 * 1103515245u + 12345u;
  long r = (s1 >> 16) & 0x7FF;
  r = (r << 10) ^ ((s2 >> 16) & 0x3FF);
  r = (r << 10) ^ ((s3 >> 16) & 0x3FF);
  seed = s3;
  return r % max;
}

// The month's lowest bit is the top bit of the first byte: 09 FE gives year 9, month 6 * 2 + 0 =
// 12 and day 31.
void pdateDecode(const unsigned char* zdate, int* day, int* month, int* year) {
  *year = zdate[0] & 0x7F;
  *month = (zdate[1] & 7) * 2 + (zdate[0] >> 7);
  *day = zdate[1] >> 3;
}

namespace {
bool seekCell(FILE* fp, long addr) {
  if (addr < 0 || addr > LONG_MAX / CELL_SIZE) return false;
  return std::fseek(fp, addr * CELL_SIZE, SEEK_SET) == 0;
}
}  // namespace

bool readCell(FILE* fp, long addr, cell_t* cell) {
  if (!seekCell(fp, addr)) return false;
  return std::fread(cell, 1, CELL_SIZE, fp) == static_cast<size_t>(CELL_SIZE);
}

bool readNextCell(FILE* fp, cell_t* cell) {
  return std::fread(cell, 1, CELL_SIZE, fp) == static_cast<size_t>(CELL_SIZE);
}

bool writeCell(FILE* fp, long addr, cell_t* cell) {
  cell->crc = crc8(reinterpret_cast<const unsigned char*>(cell), CELL_SIZE - 1);
  if (!seekCell(fp, addr)) return false;
  return std::fwrite(cell, 1, CELL_SIZE, fp) == static_cast<size_t>(CELL_SIZE);
}

void makeCellHdr(cell_t* cell, int type, time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  header_t* h = &cell->header;
  // tm_year counts from 1900 and tm_mon from 0; 2009 is stored as 20 09.
  i2bcd(tm.tm_year + 1900, &h->date[0], 2);
  i2bcd(tm.tm_mon + 1, &h->date[2], 1);
  i2bcd(tm.tm_mday, &h->date[3], 1);
  i2bcd(tm.tm_hour, &h->time[0], 1);
  i2bcd(tm.tm_min, &h->time[1], 1);
  i2bcd(tm.tm_sec, &h->time[2], 1);
  h->id = static_cast<unsigned char>(type & 0x0F);
  h->crcProtect = 1;
}

// BCD bytes printed in hexadecimal show their decimal digits, so no conversion is needed.
void hdrDateText(const header_t* hdr, char* buf, size_t size) {
  std::snprintf(buf, size, "%02x.%02x.%02x%02x;%02x:%02x:%02x", hdr->date[3], hdr->date[2],
                hdr->date[0], hdr->date[1], hdr->time[0], hdr->time[1], hdr->time[2]);
}

void zdateText(const unsigned char* zdate, char* buf, size_t size) {
  int day, month, year;
  pdateDecode(zdate, &day, &month, &year);
  std::snprintf(buf, size, "%02d.%02d.%04d;", day, month, 2000 + year);
}
