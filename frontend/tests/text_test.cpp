// The text functions that take the tools' output apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frontend/tooloutput.h"

using namespace kestrin;

TEST(DkpFromFirstLine, TakesTextBetweenFileAndFirstDash) {
  struct Case {
    const char* line;
    const char* dkp;
  } cases[] = {
      {"current file: 0123456789012345-0001.ej", "0123456789012345"},
      {"current file:ABC12345-0001.ej\r", "ABC12345"},
      // No "file:": the text is read from the fifth character on, as the position 0 gives.
      {"xxxx 77-0001.ej", "77"},
      {"port open error", ""},
      {"current file: 0123456789012345", ""},  // no "-": nothing
      {"", ""},
      {"file:", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dkpFromFirstLine(c.line), c.dkp) << c.line;
}

TEST(OwnerLines, MarkersAnywhereLastOccurrenceWinsAllMarkersTested) {
  OwnerLines owner;
  EXPECT_EQ(applyOwnerLine("@NMA=1;0;1;Firma s.r.o.", &owner), 1);
  EXPECT_EQ(applyOwnerLine("   text @NMA=2;0;1;Hlavna 1, Bratislava", &owner), 1);
  EXPECT_EQ(applyOwnerLine("@NMA=3;0;1;ICO: 12345678", &owner), 1);
  EXPECT_EQ(applyOwnerLine("@NMA=1;0;1;Nova Firma", &owner), 1);  // a later line replaces
  EXPECT_EQ(applyOwnerLine("@NMA=4;0;1;not an owner line", &owner), 0);
  EXPECT_EQ(applyOwnerLine("@NMA=1;0;2;other layout", &owner), 0);
  EXPECT_EQ(owner[0], "Nova Firma");
  EXPECT_EQ(owner[1], "Hlavna 1, Bratislava");
  EXPECT_EQ(owner[2], "ICO: 12345678");

  // One line holding two markers sets both, each to the rest of its line.
  EXPECT_EQ(applyOwnerLine("@NMA=2;0;1;A @NMA=3;0;1;B", &owner), 2);
  EXPECT_EQ(owner[1], "A @NMA=3;0;1;B");
  EXPECT_EQ(owner[2], "B");
}

TEST(ListItems, BuiltFromListingLines) {
  struct Case {
    const char* line;
    const char* item;
  } cases[] = {
      {"2012.04.16 13:39:25     1234 0123456789012345-0001.ej",
       "0123456789012345-0001.ej > 2012.04.16 "},
      {"2012.04.17 09:00:01 12345678 0123456789012345-0002.ej\r",
       "0123456789012345-0002.ej > 2012.04.17 "},
      {"port open error", "error > port "},  // a downloader error line still becomes an item
      {"Dirlist error: -1 (idotullepes)", "(idotullepes) > Dirlist "},
      {"single", "single > "},
      {"", " > "},
  };
  for (const Case& c : cases) EXPECT_EQ(listItemFromLine(c.line), c.item) << c.line;
}

TEST(ListItems, PartsTakenFromTheItem) {
  const std::string item = "0123456789012345-0001.ej > 2012.04.16 ";
  EXPECT_EQ(itemFileName(item), "0123456789012345-0001.ej");
  EXPECT_EQ(itemJournalNumber(item), "0001");
  EXPECT_EQ(itemDescription(item), "0123456789012345-0001.ej ");
  EXPECT_EQ(itemJournalNumber("AB-12"), "12");  // fewer when the item ends sooner
  EXPECT_EQ(itemJournalNumber("error > port "), "erro");
  EXPECT_EQ(itemFileName("nospace"), "nospace");
  EXPECT_EQ(itemDescription("no arrow"), "no arrow");
}

TEST(PlainFileNames, NamesFromThePrinterStayInTheProgramDirectory) {
  for (const char* good : {"0123456789012345-0001.ej", "a", "x.ej.x"})
    EXPECT_TRUE(isPlainFileName(good)) << good;
  for (const char* bad : {"", ".", "..", "../eprom.bin", "/etc/passwd", "a/b", "-e", "-0001.ej"})
    EXPECT_FALSE(isPlainFileName(bad)) << bad;
  EXPECT_FALSE(isPlainFileName(std::string_view("a\0b", 3)));
}

TEST(ChainCheckParser, CreatedValueAndVerdict) {
  const ChainCheckResult valid = parseChainCheck({
      "0123456789012345-0001.ej",
      "skip:\tCreated: 2012.04.16 13:39:25 CEST",
      "skip:\t-----BEGIN PGP SIGNED MESSAGE-----",
      "ejFile is valid",
  });
  EXPECT_EQ(valid.created, " 2012.04.16 13:39:25");
  EXPECT_EQ(valid.signatureState, 1);

  const ChainCheckResult invalid = parseChainCheck(
      {"f.ej", "41", "orig:\tx", "cals:\ty", "ejFile invalid", "last valid line is\t20"});
  EXPECT_FALSE(invalid.created.has_value());
  EXPECT_EQ(invalid.signatureState, 0);

  // Only the exact line is a pass; an echoed header line that mentions it is a fail.
  EXPECT_EQ(parseChainCheck({"skip:\tejFile is valid"}).signatureState, 0);
  EXPECT_EQ(parseChainCheck({"ejFile is valid "}).signatureState, 0);

  // A script that stopped early prints no verdict.
  const ChainCheckResult none = parseChainCheck({"f.ej", "skip:\tCreated: 2012.04"});
  EXPECT_FALSE(none.signatureState.has_value());
  EXPECT_EQ(none.created, " 2012.04");  // shorter line, shorter value
  EXPECT_FALSE(parseChainCheck({}).signatureState.has_value());
}

namespace {

std::vector<std::string> report(const char* sigHash, std::vector<std::string> tail) {
  std::vector<std::string> lines = {"     prom.keyID: 0011223344556677",
                                    "       ej.keyID: 0011223344556677",
                                    "  prom.fiscalID: 0123456789012345",
                                    "    ej.fiscalID: 0123456789012345",
                                    "   prom.sigHash: =AbCd",
                                    std::string("     ej.sigHash: ") + sigHash,
                                    "ej.znumInternal: 1",
                                    "ej.znumExternal: 1",
                                    ""};
  lines.insert(lines.end(), tail.begin(), tail.end());
  return lines;
}

}  // namespace

TEST(ReportParser, RowsByLinePosition) {
  const ReportResult ok = parseReport(report("=AbCd", {"Everything is OK"}));
  EXPECT_EQ(ok.rows[0], " 0011223344556677");  // the blank after the colon stays
  EXPECT_EQ(ok.rows[2], " 0123456789012345");
  EXPECT_EQ(ok.rows[4], " =AbCd");
  EXPECT_EQ(ok.rows[5], " =AbCd");
  EXPECT_EQ(ok.rows[6], " 1");
  EXPECT_EQ(ok.rows[7], " 1");
  EXPECT_FALSE(ok.untrustworthy);
  EXPECT_EQ(ok.crossCheckState, 1);

  const ReportResult bad = parseReport(
      report("(untrustworthy)", {"          error: ej.content changed", "Checking failed"}));
  EXPECT_TRUE(bad.untrustworthy);
  EXPECT_FALSE(bad.rows[5].has_value());  // row 8 keeps its value
  EXPECT_EQ(bad.crossCheckState, 0);

  // Line 10 is the first error line when a check failed, even if "OK" follows later.
  const ReportResult hash =
      parseReport(report("=AbCd", {"          error: signature hash invalid", "Everything is OK"}));
  EXPECT_EQ(hash.crossCheckState, 0);
}

TEST(ReportParser, ShortAndOddReports) {
  // A report that stopped early sets no verdict and only the rows it reached.
  const ReportResult shortReport = parseReport({"     prom.keyID: AA", "no colon here"});
  EXPECT_EQ(shortReport.rows[0], " AA");
  EXPECT_EQ(shortReport.rows[1], "no colon here");  // the whole line without a colon
  EXPECT_FALSE(shortReport.rows[2].has_value());
  EXPECT_FALSE(shortReport.crossCheckState.has_value());

  // "(untrustworthy)" is recognised with blanks and control characters around it.
  EXPECT_TRUE(parseReport(report("  (untrustworthy) \r", {"x"})).untrustworthy);
  EXPECT_FALSE(parseReport(report("(untrustworthy) x", {"x"})).untrustworthy);

  // A usage message is no verdict either.
  EXPECT_FALSE(parseReport({"usage: varnel-sk epromfile ejfile"}).crossCheckState.has_value());
}

TEST(DocumentFilter, DropsHeaderRecordLinesAndKeyBlock) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 8; ++i) lines.push_back("header " + std::to_string(i));
  lines.insert(lines.end(), {
                                "Doklad 001-011-000001",
                                "@REGX=abc",
                                "text with an e-mail x@y inside",
                                "Suma 1,00",
                                "- -----BEGIN PGP PUBLIC KEY BLOCK----- @",
                                "key data",
                                "Doklad after the key block",
                            });
  const std::vector<std::string> expected = {"Doklad 001-011-000001", "Suma 1,00"};
  EXPECT_EQ(filterDocuments(lines), expected);

  // Fewer than nine lines: nothing to show.
  EXPECT_TRUE(filterDocuments({"1", "2", "3", "4", "5", "6", "7", "8"}).empty());
}

TEST(SplitLines, CrLfAndLfGiveTheSameLines) {
  const std::vector<std::string> expected = {"a", "", "b c", "last"};
  EXPECT_EQ(splitLines("a\r\n\r\nb c\r\nlast"), expected);
  EXPECT_EQ(splitLines("a\n\nb c\nlast\n"), expected);
  EXPECT_TRUE(splitLines("").empty());
}

namespace {

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(ConvertCodePage, WritesTheCopyBesideAndReplacesIt) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kestrin-cp-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    std::ofstream(dir / "j.ej", std::ios::binary) << "\xAC\x9F\xE7\x85\xF5 abc\r\n";
    std::ofstream(dir / "empty.ej", std::ios::binary);
  }
  EXPECT_EQ(ConvertCodePage(dir.string(), "j.ej"), CONVERT_OK);
  EXPECT_EQ(readFile(dir / "j.ej.x"), "\xC8\xE8\x9A\xF9\xF5 abc\r\n");
  // Converting again replaces the copy instead of appending to it.
  EXPECT_EQ(ConvertCodePage(dir.string(), "j.ej"), CONVERT_OK);
  EXPECT_EQ(readFile(dir / "j.ej.x"), "\xC8\xE8\x9A\xF9\xF5 abc\r\n");

  EXPECT_EQ(ConvertCodePage(dir.string(), "empty.ej"), CONVERT_OK);
  EXPECT_TRUE(fs::exists(dir / "empty.ej.x"));
  EXPECT_EQ(fs::file_size(dir / "empty.ej.x"), 0u);

  EXPECT_EQ(ConvertCodePage(dir.string(), "missing.ej"), CONVERT_NO_SOURCE);
  EXPECT_FALSE(fs::exists(dir / "missing.ej.x"));
  fs::remove_all(dir);
}
