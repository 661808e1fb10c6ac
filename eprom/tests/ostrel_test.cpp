// ostrel as a process: the exact bytes of its three CSV files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "eprom/tests/fixture.h"

namespace {

using fixture::Image;
using fixture::readFile;
using fixture::run;
using fixture::stamp;
using fixture::TempDir;

// Ends with its own line break, unlike the VAT and closing headers, whose rows each begin with
// one.
const char* const kDphHeader =
    "Datum fiskalizacie;Cas fiskalizacie;DKP;DIC;ICDPH;Podporovane meny;;Servis info;\n";
// Left without a line end because owner text may follow directly on the same line; a VAT row
// brings its own leading line break.
const char* const kVatHeader = "Datum zmeny DPH;Cas zmeny DPH;DPH A;DPH B;DPH C;DPH D;Vlastnik;";
const char* const kZHeader =
    "Datum;Cas;Cislo uzav.;GT1;GT2;GT3;A;DPH A;B;DPH B;C;DPH C;D;DPH D;Poc. blokov;"
    "Poc. vratene;Vratene;Poc. zlavy;Zlavy;Poc. zaporne;Zaporne;Poc. neplatne;Neplatne;"
    "Poc. storna;Storna;Poc. vkladov;Vklad;Denny obrat;Suma DPH;Zaporny obrat;Kontrolny kod;";
// Event rows end with a line break, so a report without events is just this line.
const char* const kInfHeader = "Datum;Cas;Kod;Udalost;\n";

// Rates are in hundredths of a percent: 1900 is printed as 19,00. Two BCD bytes hold four digits,
// so 9999 is the largest rate.
cell_t vatCell(int day, int a, int b, int c, int d) {
  cell_t cell{};
  stamp(&cell, CT_VAT, 2009, 6, day, 8, 0, 0);
  const int rates[4] = {a, b, c, d};
  for (int k = 0; k < 4; ++k) i2bcd(rates[k], cell.vat.table[k].key, 2);
  return cell;
}

// The first line is flagged as centred, yet the report is expected to show the plain text without
// padding.
cell_t ownerCell(const char* l1, const char* l2, const char* l3) {
  cell_t cell{};
  stamp(&cell, CT_CUSTID, 2009, 6, 1, 9, 31, 0);
  const char* lines[3] = {l1, l2, l3};
  for (int k = 0; k < 3; ++k) fixture::setText(cell.custid.line[k].text, lines[k]);
  setBits(&cell.custid.line[0].format, CUST_CENTER, true);
  return cell;
}

// The type is a full 32-bit value, so 0xFFFFFFFF can be stored and is expected to print as -1.
cell_t eventCell(int day, uint32_t type) {
  cell_t cell{};
  stamp(&cell, CT_EVENT, 2009, 6, day, 10, 0, 0);
  putDword(cell.event.eventType, type);
  return cell;
}

// The cell order is part of the test, since the VAT report writes owners, rates and fiscal data in
// the order they are met. Moving a cell changes the expected text.
Image reportImage() {
  Image img;
  img.set(0, fixture::fiscalCell("1234567890123456", "SK", "2020123456", ""));
  img.set(1, ownerCell("Firma s.r.o.", "Hlavna 1", "Bratislava"));  // before any VAT row
  img.set(2, vatCell(2, 0, 1900, 600, 1000));
  // The temporary string lives until the end of this statement, long enough for ownerCell to copy
  // the text.
  img.set(3, ownerCell(std::string(38, 'O').c_str(), "", "X"));  // a line without NUL
  img.set(4, vatCell(3, 2000, 0, 0, 0));                         // rate A not zero: no row
  img.set(5, fixture::fullClosing());
  // Codes 0 to 3 have a text of their own; 7 and the largest value have none and print the number
  // alone.
  const uint32_t events[] = {0, 1, 2, 3, 7, 0xFFFFFFFF};
  for (int k = 0; k < 6; ++k) img.set(6 + k, eventCell(10 + k, events[k]));
  cell_t clear{};
  stamp(&clear, CT_CLEAR, 2009, 6, 20, 12, 0, 0);
  // Must not reach the report: a clear cell is listed under code 4, whatever this type is.
  clear.clear.type = 9;
  img.set(12, clear);
  // Dated before the closing in cell 5 but expected after it, so rows are not sorted by date.
  img.set(13, fixture::zCell(13, 5));
  // Leaves no trace in any of the three reports.
  cell_t ejid{};
  stamp(&ejid, CT_EJID, 2009, 6, 1, 9, 30, 0);
  img.set(14, ejid);
  // A second fiscal cell adds another fiscal row and repeats the VAT header after it.
  img.set(15, fixture::fiscalCell("9999"));
  img.set(16, vatCell(21, 0, 2000, 1000, 0));
  img.set(CELL_RECORD_LAST + 1, fixture::zCell(99, 9));  // past the record area
  return img;
}

TEST(Ostrel, WritesTheThreeReports) {
  TempDir dir;
  reportImage().write(dir / "eprom.bin");
  auto res = run("ostrel", {"eprom.bin"}, dir.str());
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "");

  // Rates are padded to five characters, as in " 0,00". The VAT cell of 3 June has no row, and
  // each owner is appended to whatever was written last, be it header or row.
  EXPECT_EQ(readFile(dir / "eprom.bin_dph.csv"),
            std::string(kDphHeader) + "01.06.2009;09:30:00;1234567890123456;2020123456;-;EUR;\n\n" +
                kVatHeader + "Firma s.r.o.,Hlavna 1,Bratislava;" +
                "\n02.06.2009;08:00:00; 0,00;19,00; 6,00;10,00;" + std::string(38, 'O') + ",,X;" +
                "01.06.2009;09:30:00;9999;2020123456;SK2020123456;EUR;\n\n" + kVatHeader +
                "\n21.06.2009;08:00:00; 0,00;20,00;10,00; 0,00;");

  // The three sums before the check value, for closing 12: gross 100,00 - 12,50 + 0,01 = 87,51,
  // VAT 15,97, and negative turnover 5,00 + 1,00 - 12,50 = -6,50.
  EXPECT_EQ(readFile(dir / "eprom.bin_z.csv"),
            std::string(kZHeader) +
                "\n29.06.2009;23:59:58;12;1234,50;234,50;1000,00;100,00;15,97;-12,50;0,00;0,00;0,"
                "00;0,01;0,00;42;1;5,00;2;1,00;3;-12,50;0;0,00;4;0,20;5;10000,00;87,51;15,97;-6,"
                "50;EjRW"
                "\n05.06.2009;23:59:58;13;1000,13;100,13;900,00;19,13;3,61;0,00;0,00;0,00;0,00;0,"
                "00;0,00;14;0;0,00;0;0,00;0;0,00;0;0,00;0;0,00;0;0,00;19,13;3,61;0,00;DavN");

  EXPECT_EQ(readFile(dir / "eprom.bin_inf.csv"),
            std::string(kInfHeader) +
                "10.06.2009;10:00:00;0;Upozornenie;\n"
                "11.06.2009;10:00:00;1;Tlaciaren odpojena;\n"
                "12.06.2009;10:00:00;2;Displej odpojeny;\n"
                "13.06.2009;10:00:00;3;Fiskalna pamat odpojena;\n"
                "14.06.2009;10:00:00;7;\n"
                "15.06.2009;10:00:00;-1;\n"
                "20.06.2009;12:00:00;4;Vymazanie RAM;\n");
}

// With no records the closing and event reports hold only their headers, and an extra operand is
// ignored.
TEST(Ostrel, FiscalCellAloneAndRepeatedRuns) {
  TempDir dir;
  Image img;
  img.set(0, fixture::fiscalCell("1234567890123456"));
  // A torn cell at the end is no cell.
  img.set(1, fixture::zCell(1));
  img.write(dir / "eprom.bin", CELL_SIZE + 60);
  for (int pass = 0; pass < 2; ++pass) {
    auto res = run("ostrel", {"eprom.bin", "ignored"}, dir.str());
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(readFile(dir / "eprom.bin_dph.csv"),
              std::string(kDphHeader) +
                  "01.06.2009;09:30:00;1234567890123456;2020123456;SK2020123456;EUR;\n\n" +
                  kVatHeader);
    EXPECT_EQ(readFile(dir / "eprom.bin_z.csv"), kZHeader);
    EXPECT_EQ(readFile(dir / "eprom.bin_inf.csv"), kInfHeader);
    // The second pass must truncate what the first left, even a longer file.
    std::ofstream(dir / "eprom.bin_z.csv") << std::string(5000, 'x');
  }
}

// Status 1 stands for a usage error or an image that cannot be opened, status 2 for a report that
// cannot be written.
TEST(Ostrel, FailuresAreReportedByName) {
  TempDir dir;
  reportImage().write(dir / "eprom.bin");

  auto res = run("ostrel", {}, dir.str());
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "usage: ostrel epromfile\n");

  res = run("ostrel", {"missing.bin"}, dir.str());
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "missing.bin: No such file or directory\n");
  // A failed open of the image must not leave empty reports behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.bin_dph.csv"));

  // An output that cannot be created (root ignores permissions, a directory does not).
  ASSERT_EQ(mkdir((dir / "eprom.bin_inf.csv").c_str(), 0700), 0);
  res = run("ostrel", {"eprom.bin"}, dir.str());
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "eprom.bin_inf.csv: Is a directory\n");
  // Clears the way, as the next run has to succeed.
  std::filesystem::remove(dir / "eprom.bin_inf.csv");

  // Writes that fail (a full disk; here the file size limit) are reported by name, and
  // the reports of the run before stay whole: nothing half-written takes their place.
  res = run("ostrel", {"eprom.bin"}, dir.str());
  // These complete reports are the reference for the failing run, so going on without them would
  // prove nothing.
  ASSERT_EQ(res.status, 0) << res.err;
  std::map<std::string, std::string> before;
  for (const char* suffix : {"_dph.csv", "_z.csv", "_inf.csv"})
    before[suffix] = readFile(dir / (std::string("eprom.bin") + suffix));
  // Its messages go to a pipe: the size limit would hold back a file's messages too.
  testsupport::Process limited({"sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" eprom.bin 2>&1",
                                testsupport::tool("ostrel")},
                               testsupport::RunOptions(dir.str()));
  int status = limited.wait();
  std::string said;
  for (const std::string& line : limited.lines()) said += line + "\n";
  // The shell ignores SIGXFSZ, and that setting survives exec. A write past the limit then fails
  // with an error instead of killing the tool, which can go on to report all three files.
  EXPECT_EQ(status, 2);
  EXPECT_EQ(said,
            "eprom.bin_dph.csv: File too large\neprom.bin_z.csv: File too large\n"
            "eprom.bin_inf.csv: File too large\n");
  for (const auto& [suffix, text] : before)
    EXPECT_EQ(readFile(dir / (std::string("eprom.bin") + suffix)), text) << suffix;
  // Finished reports end in ".csv", so a name with ".csv." in it would be a leftover working file.
  for (const auto& e : std::filesystem::directory_iterator(dir.str()))
    EXPECT_EQ(e.path().filename().string().find(".csv."), std::string::npos) << e.path();
}

}  // namespace
