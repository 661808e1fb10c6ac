// Cell layouts, the cell input/output and the two date texts of the fiscal memory image.
#include "codec/cell.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "codec/cellio.h"
#include "codec/crc.h"

namespace {

// Offsets counted from the start of the cell, as the printer lays them out.
#define AT(field, off) static_assert(offsetof(cell_t, field) == (off), #field)
// An 8-byte header, then number, version and a 6-byte signature: 8 + 1 + 1 + 6 = 16.
AT(fiscalid.country, 16);
AT(fiscalid.dualOption, 19);
AT(fiscalid_sk.flashCrc, 28);
AT(fiscalid_sk.fiscalID, 32);
AT(fiscalid_sk.taxID, 53);
AT(fiscalid_sk.taxID2, 74);
AT(fiscalid_sk.currency, 95);
// Eight bytes later than in the Slovak layout, because of the second filler.
AT(fiscalid_hu.flashCrc, 36);
AT(fiscalid_hu.fiscalID, 40);
AT(fiscalid_ro.fiscalID, 32);
AT(fiscalid_ro.taxID, 53);
AT(zreport.number, 8);
AT(zreport.vatTableIndex, 10);
AT(zreport.receipts, 11);
AT(zreport.GT1, 13);
AT(zreport.GT3, 19);
AT(zreport.vatGross, 25);
AT(zreport.vatValue, 49);
AT(zreport.vratene.count, 79);
AT(zreport.zaporne, 89);
AT(zreport.storna, 105);
AT(zreport.cash.count, 119);
AT(zreport.zdate, 121);
AT(zreport.sigHash, 123);
AT(vat.zreport, 8);
AT(vat.table, 11);
// An entry is 19 bytes with its key at byte 1: 11 + 19 + 1 = 31.
AT(vat.table[1].key, 31);
AT(vat.table[3].key, 69);
// 8 for the header, 2 for the number and 39 for the first line.
AT(custid.line[1].text, 49);
AT(custid.line[2].text, 88);
AT(clear.flashCrc, 11);
AT(event.eventType, 10);
AT(event.limits.lastWarn, 14);
AT(event.limits.flags, 58);
AT(ejid.mfBitmap, 51);
AT(pubkey.length, 10);
AT(pubkey.data, 12);
AT(crc, 127);
#undef AT

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The file vanishes when the File closes it. With n of 0 it stays empty and bytes may be null.
File tempImage(const unsigned char* bytes, size_t n) {
  File f(std::tmpfile(), std::fclose);
  if (n) std::fwrite(bytes, 1, n, f.get());
  std::fflush(f.get());
  return f;
}

TEST(Cell, HeaderBitsAndTimestampText) {
  cell_t c{};
  const unsigned char hdr[8] = {0x20, 0x09, 0x06, 0x29, 0x16, 0x19, 0x57, 0x12};
  std::memcpy(&c, hdr, sizeof hdr);
  EXPECT_EQ(cellType(c.header), CT_ZREPORT);
  EXPECT_TRUE(crcProtected(c.header));
  char text[HDR_TEXT_SIZE];
  hdrDateText(&c.header, text, sizeof text);
  EXPECT_STREQ(text, "29.06.2009;16:19:57");

  // The upper bits of byte 7 take no part in the type.
  reinterpret_cast<unsigned char*>(&c)[7] = 0x32;
  EXPECT_EQ(cellType(c.header), CT_ZREPORT);
  // The low nibble is 15 and bit 4 is clear, so the type is one the enum lacks and the protection
  // flag reads false.
  reinterpret_cast<unsigned char*>(&c)[7] = 0xEF;
  EXPECT_EQ(cellType(c.header), 15);
  EXPECT_FALSE(crcProtected(c.header));
  setCellType(&c.header, 0x12);  // only the low nibble is the type's
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&c)[7], 0xE2);
}

TEST(Cell, ClosingDateAndLittleEndianFields) {
  const unsigned char zdate[2] = {0x09, 0xEB};
  int d, m, y;
  pdateDecode(zdate, &d, &m, &y);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(m, 6);
  EXPECT_EQ(y, 9);
  char text[ZDATE_TEXT_SIZE];
  zdateText(zdate, text, sizeof text);
  EXPECT_STREQ(text, "29.06.2009;");
  // Odd month: its low bit sits in bit 7 of the first byte.
  const unsigned char jan[2] = {0x99, 0x08};
  zdateText(jan, text, sizeof text);
  EXPECT_STREQ(text, "01.01.2025;");

  // Encoded back, every day of a month of either parity gives the same two bytes.
  for (std::array<int, 3> dmy : {std::array{29, 6, 9}, {1, 1, 25}, {31, 12, 127}}) {
    // Filled with ones, so bits that the encoder failed to overwrite would show.
    unsigned char back[2] = {0xFF, 0xFF};
    pdateEncode(dmy[0], dmy[1], dmy[2], back);
    std::array<int, 3> got;
    pdateDecode(back, &got[0], &got[1], &got[2]);
    EXPECT_EQ(got, dmy);
  }
  unsigned char back[2];
  pdateEncode(29, 6, 9, back);
  EXPECT_EQ(std::memcmp(back, zdate, 2), 0);

  // The top byte has its high bit set, which would expose a sign extension.
  const unsigned char w[4] = {0x34, 0x12, 0xFE, 0xCA};
  EXPECT_EQ(getWord(w), 0x1234u);
  EXPECT_EQ(getDword(w), 0xCAFE1234u);
}

TEST(Cell, FullWidthTextStopsAtTheFieldEnd) {
  cell_t c{};
  // The field is filled to its last byte with no NUL, and taxID follows directly, so reading too
  // far would bring in an X.
  std::memset(c.fiscalid_sk.fiscalID, '7', sizeof c.fiscalid_sk.fiscalID);
  std::memset(c.fiscalid_sk.taxID, 'X', sizeof c.fiscalid_sk.taxID);
  EXPECT_EQ(fieldText(c.fiscalid_sk.fiscalID), std::string(21, '7'));
  std::strcpy(c.fiscalid_sk.taxID2, "SK1");
  EXPECT_EQ(fieldText(c.fiscalid_sk.taxID2), "SK1");
}

TEST(Cell, ReadStopsAtTheImageEnd) {
  // Exactly the record area: the last record cell reads, the next does not.
  std::vector<unsigned char> img(static_cast<size_t>(CELL_RECORD_LAST + 1) * CELL_SIZE);
  // The first body byte of each cell holds its index modulo 256, which tells the cells apart
  // below: cell 4031 carries 191.
  for (size_t i = 0; i < img.size(); i += CELL_SIZE)
    img[i + 8] = static_cast<unsigned char>(i / CELL_SIZE);
  File f = tempImage(img.data(), img.size());
  cell_t c;
  ASSERT_TRUE(readCell(f.get(), CELL_RECORD_LAST, &c));
  EXPECT_EQ(c.body[0], CELL_RECORD_LAST & 0xFF);
  EXPECT_FALSE(readCell(f.get(), CELL_RECORD_LAST + 1, &c));
  EXPECT_FALSE(readCell(f.get(), -1, &c));
  ASSERT_TRUE(readCell(f.get(), 3, &c));
  EXPECT_EQ(c.body[0], 3);
  // Continues where the last readCell stopped, so it must follow the read of cell 3 directly.
  ASSERT_TRUE(readNextCell(f.get(), &c));
  EXPECT_EQ(c.body[0], 4);
  ASSERT_TRUE(readCell(f.get(), CELL_RECORD_LAST, &c));
  EXPECT_FALSE(readNextCell(f.get(), &c));

  // A tail shorter than a cell is no cell.
  File shortImg = tempImage(img.data(), CELL_SIZE + 100);
  EXPECT_TRUE(readCell(shortImg.get(), 0, &c));
  EXPECT_FALSE(readCell(shortImg.get(), 1, &c));
}

TEST(Cell, WriteSetsTheCheckByteAndReadsBack) {
  File f = tempImage(nullptr, 0);
  cell_t zero{};
  // A stale check byte; writeCell must replace it in the caller's cell too, not just in the file.
  zero.crc = 0x55;
  ASSERT_TRUE(writeCell(f.get(), 0, &zero));
  EXPECT_EQ(zero.crc, 0);

  cell_t c{};
  setCellType(&c.header, CT_ZREPORT);
  putWord(c.zreport.number, 4711);
  c.zreport.sigHash[2] = 0xAB;
  ASSERT_TRUE(writeCell(f.get(), 5, &c));
  // The check byte covers the 127 bytes before it and not itself.
  EXPECT_EQ(c.crc, crc8(reinterpret_cast<const unsigned char*>(&c), 127));
  // A zero here would match the initial value of the cell and prove nothing.
  EXPECT_NE(c.crc, 0);

  cell_t back;
  ASSERT_TRUE(readCell(f.get(), 5, &back));
  EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
  // Only cells 0 and 5 were written, yet the file reaches to the end of cell 5: each cell goes to
  // its own offset, and the gap counts.
  std::fseek(f.get(), 0, SEEK_END);
  EXPECT_EQ(std::ftell(f.get()), 6 * CELL_SIZE);
}

TEST(Cell, MakeHeaderFromLocalTime) {
  const char* old = std::getenv("TZ");
  // Copied, because the setenv below may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  setenv("TZ", "Europe/Bratislava", 1);
  tzset();

  cell_t c{};
  // Reserved bits 5 and 7 are set, and the old type is 7. The header must keep those bits, take 2
  // from 0x12 and add the protection bit: 0xA0 + 0x10 + 2 = 0xB2.
  reinterpret_cast<unsigned char*>(&c)[7] = 0xA7;
  makeCellHdr(&c, 0x12, 1246285197);  // 2009-06-29 14:19:57 UTC, summer time in Bratislava
  const unsigned char want[8] = {0x20, 0x09, 0x06, 0x29, 0x16, 0x19, 0x57, 0xB2};
  EXPECT_EQ(std::memcmp(&c, want, 8), 0);

  makeCellHdr(&c, CT_CUSTID, 1230768000);  // 2009-01-01 00:00:00 UTC
  // Winter time is one hour ahead of UTC, so midnight becomes 01:00. The last byte keeps 0xA0 from
  // before, with the protection bit and type 13.
  const unsigned char winter[8] = {0x20, 0x09, 0x01, 0x01, 0x01, 0x00, 0x00, 0xBD};
  EXPECT_EQ(std::memcmp(&c, winter, 8), 0);

  // The zone belongs to the whole process, so it is put back for later tests, and removed if it
  // was not set before.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Makes the C library take up the restored zone.
  tzset();
}

}  // namespace
