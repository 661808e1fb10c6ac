// ostrel-sk's entry point in process: the closing number reader and what a request
// selects from an image, down to the line that refuses one.
#include "eprom/fiscalreport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "eprom/tests/fixture.h"

namespace {

TEST(ClosingNumber, ReadsAsAtoiButNeverWraps) {
  struct Row {
    const char* text;
    long long n;
  } rows[] = {
      {"12", 12},    {" +12", 12},
      {"\t7xyz", 7}, {"-7", -7},
      {"abc", 0},    {"", 0},
      {"- 7", 0},    {"4294967303", 4294967303LL},  // 2^32 + 7 stays itself
  };
  for (const Row& r : rows) EXPECT_EQ(closingNumber(r.text), r.n) << '"' << r.text << '"';
  // Far past the range: large, never a small number that names a real closing.
  EXPECT_GE(closingNumber("999999999999999999999999999999"), LLONG_MAX / 100);
  EXPECT_LE(closingNumber("-999999999999999999999999999999"), -(LLONG_MAX / 100));
}

// Runs the report of img on req, its output captured.
int report(const fixture::Image& img, const fiscalReportRequest_t& req, std::string* out) {
  testsupport::TempDir dir("fiscalreport");
  img.write(dir / "eprom.bin");
  FILE* in = std::fopen((dir / "eprom.bin").c_str(), "rb");
  char* buf = nullptr;
  size_t len = 0;
  FILE* mem = open_memstream(&buf, &len);
  int rc = writeFiscalReport(in, &req, mem);
  std::fclose(mem);
  std::fclose(in);
  out->assign(buf, len);
  std::free(buf);
  return rc;
}

TEST(FiscalReport, RequestSelectsLinesAndRefusalIsOneLine) {
  fixture::Image img;
  img.set(0, fixture::fiscalCell("1234567890123456"));
  img.set(1, fixture::zCell(1, 1));
  img.set(2, fixture::zCell(7, 2));
  img.set(3, fixture::zCell(7, 3));
  const std::string line1 =
      "01.06.2009;23:59:58;1;01.06.2009;1000,01;100,01;900,00;19,01;3,61;0,00;0,00;0,00;0,00;"
      "0,00;0,00;2;0;0,00;0;0,00;0;0,00;0;0,00;0;0,00;0;0,00;=AavN\n";
  struct Row {
    const char* name;
    fiscalReportRequest_t req;
    int rc;
    std::string out;
  } rows[] = {
      {"closing 1 only", {KF_NONE, false, 1, false}, 0, line1},
      {"check values of both sevens",
       {KF_NONE, false, 7, true},
       0,
       "SIGHASH:=B6vN\nSIGHASH:=B6vN\n"},
      {"fiscal number alone", {KF_NONE, true, 0, false}, 0, "FISCALID:1234567890123456\n"},
      {"fiscal number and a closing",
       {KF_NONE, true, 1, true},
       0,
       "FISCALID:1234567890123456\nSIGHASH:=AavN\n"},
      // The key is missing: what came before stays, no closing follows.
      {"no key package",
       {KF_KEYID, true, 7, true},
       1,
       "FISCALID:1234567890123456\nCannot read key package cell 4080\n"},
  };
  for (const Row& r : rows) {
    std::string out;
    EXPECT_EQ(report(img, r.req, &out), r.rc) << r.name;
    EXPECT_EQ(out, r.out) << r.name;
  }

  img.set(0, fixture::fiscalCell("1", "HU"));
  std::string out;
  EXPECT_EQ(report(img, {KF_NONE, true, 0, false}, &out), 1);
  EXPECT_EQ(out, "This eprom is not SK version\n");
}

}  // namespace
