// ostrel-sk as a process: options and their interplay, exact output lines, exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "eprom/tests/fixture.h"

namespace {

using fixture::Image;
using fixture::run;
using fixture::TempDir;

// Compared as a whole with standard output whenever the tool ends in its usage text, so a changed
// option line must be changed here too.
const char* const kUsage =
    "usage: ostrel-sk [options] epromfile\n"
    "options:\n"
    "  -k     export public key\n"
    "  -I     export public key ID\n"
    "  -F     print fiscal ID\n"
    "  -z N   dump Nth Z cell\n"
    "  -s N   dump Nth Z cell sighash only\n"
    "  -h     display this help\n";

// What fixture::fullClosing() must print. The third total is stored, the second is a difference:
// 1234,50 - 1000,00 = 234,50. The check bytes 12 34 56 become EjRW in base64.
const char* const kFullLine =
    "29.06.2009;23:59:58;12;29.06.2009;1234,50;234,50;1000,00;100,00;15,97;-12,50;0,00;0,00;"
    "0,00;0,01;0,00;42;1;5,00;2;1,00;3;-12,50;0;0,00;4;0,20;5;10000,00;=EjRW\n";

// Closings 1, 7, 12, 7 between cells of other types; a small key package at the end.
Image printerImage() {
  // Cell 5 is never set, so it stays zero between two closings. The closing in cell 6 is still
  // expected, so an empty cell must not end the walk.
  Image img;
  img.set(0, fixture::fiscalCell("1234567890123456"));
  img.set(1, fixture::zCell(1, 1));
  cell_t vat{};
  fixture::stamp(&vat, CT_VAT, 2009, 6, 2, 8, 0, 0);
  img.set(2, vat);
  img.set(3, fixture::zCell(7, 2));
  img.set(4, fixture::fullClosing());
  img.set(6, fixture::zCell(7, 3));
  img.set(CELL_RECORD_LAST + 1, fixture::zCell(7, 4));  // past the record area: never read
  // The key ID, fingerprint and armored text expected in the tests below all depend on these
  // bytes; change them together. The last three letters come back as the UID.
  std::vector<unsigned char> pkg = {0x99, 0x00, 0x06, 0x04, 0x4A, 0xE2, 0x3B,
                                    0xC0, 0x01, 0xB4, 0x03, 'a',  'b',  'c'};
  // One piece holds the whole package. Storing it at cell 4080 also pads the image with zero cells
  // up to there.
  img.key(pkg, {pkg.size()});
  return img;
}

// The full lines of closings 1 and 7 (the two sevens differ in day and check value).
const char* const kLine1 =
    "01.06.2009;23:59:58;1;01.06.2009;1000,01;100,01;900,00;19,01;3,61;0,00;0,00;0,00;0,00;0,"
    "00;0,00;2;0;0,00;0;0,00;0;0,00;0;0,00;0;0,00;0;0,00;=AavN\n";
// zCell derives the amounts from the number: 100000 + 7 hundredths is 1000,07, less 900,00 leaves
// 100,07, and the receipt count is 7 + 1 = 8.
const char* const kLine7a =
    "02.06.2009;23:59:58;7;02.06.2009;1000,07;100,07;900,00;19,07;3,61;0,00;0,00;0,00;0,00;0,"
    "00;0,00;8;0;0,00;0;0,00;0;0,00;0;0,00;0;0,00;0;0,00;=B6vN\n";
// Only the day sets this line apart from the one before. zCell builds the check bytes from the
// number, so both sevens end in =B6vN.
const char* const kLine7b =
    "03.06.2009;23:59:58;7;03.06.2009;1000,07;100,07;900,00;19,07;3,61;0,00;0,00;0,00;0,00;0,"
    "00;0,00;8;0;0,00;0;0,00;0;0,00;0;0,00;0;0,00;0;0,00;=B6vN\n";

// Closings come in cell order, not by number, so the second seven follows twelve. The closing
// placed past the record area must not show up.
const std::string kAll = std::string(kLine1) + kLine7a + kFullLine + kLine7b;
// A number selects every closing that carries it, hence two equal lines for cells 3 and 6.
const char* const kSig7 = "SIGHASH:=B6vN\nSIGHASH:=B6vN\n";
const char* const kFiscal = "FISCALID:1234567890123456\n";

// Each row pins one rule of how options combine. Of -z and -s the last one given decides both
// number and form, so "-s 5 -z 12" prints the full line of 12. With -F or a key option, closings
// print only if a nonzero number is asked for. A number that matches nothing gives empty output
// and still status 0.
TEST(OstrelSk, OptionsSelectWhatIsPrinted) {
  TempDir dir;
  printerImage().write(dir / "eprom.bin");
  struct Row {
    std::vector<std::string> args;
    // The entire standard output, so a surplus line fails the row as well as a lacking one.
    std::string out;
  } rows[] = {
      {{"eprom.bin"}, kAll},
      {{"-z", "0", "eprom.bin"}, kAll},
      {{"-z", "abc", "eprom.bin"}, kAll},
      {{"-z", "12", "eprom.bin"}, kFullLine},
      {{"-z", " +12", "eprom.bin"}, kFullLine},
      {{"-z", "12xyz", "eprom.bin"}, kFullLine},
      {{"-s", "7", "eprom.bin"}, kSig7},
      {{"-s7", "eprom.bin"}, kSig7},
      {{"-s", "8", "eprom.bin"}, ""},
      {{"-s", "65543", "eprom.bin"}, ""},       // 65536 + 7
      {{"-s", "4294967303", "eprom.bin"}, ""},  // 2^32 + 7
      {{"-s", "-7", "eprom.bin"}, ""},
      {{"-s", "5", "-z", "12", "eprom.bin"}, kFullLine},
      {{"-z", "5", "-s", "12", "eprom.bin"}, "SIGHASH:=EjRW\n"},
      {{"-F", "eprom.bin"}, kFiscal},
      {{"-F", "-z", "0", "eprom.bin"}, kFiscal},
      {{"-z", "0", "-F", "eprom.bin"}, kFiscal},
      {{"-F", "-s", "12", "eprom.bin"}, std::string(kFiscal) + "SIGHASH:=EjRW\n"},
      {{"-I", "eprom.bin"}, "KEYID:02BD6FA453A0CC79\n"},
      {{"-k", "-I", "eprom.bin"}, "KEYID:02BD6FA453A0CC79\n"},
      {{"-I", "-F", "-s", "1", "eprom.bin"},
       std::string(kFiscal) + "KEYID:02BD6FA453A0CC79\nSIGHASH:=AavN\n"},
      // Options after the image: the parser permutes; extra operands are ignored.
      {{"eprom.bin", "-s", "7"}, kSig7},
      {{"eprom.bin", "other.bin", "-F"}, kFiscal},
      {{"-F", "--", "eprom.bin", "-s", "7"}, kFiscal},
  };
  for (const Row& r : rows) {
    auto res = run("ostrel-sk", r.args, dir.str());
    // Joined only to name the failing row in the messages.
    std::string args;
    for (auto& a : r.args) args += a + " ";
    EXPECT_EQ(res.status, 0) << args;
    EXPECT_EQ(res.out, r.out) << args;
    EXPECT_EQ(res.err, "") << args;
  }
}

// The options are given in another order than the output expected, which shows that the order of
// the sections is fixed and does not follow the command line.
TEST(OstrelSk, KeyOutputComesBetweenFiscalLineAndClosings) {
  TempDir dir;
  printerImage().write(dir / "eprom.bin");
  auto res = run("ostrel-sk", {"-s", "1", "-k", "-F", "eprom.bin"}, dir.str());
  EXPECT_EQ(res.status, 0);
  // The creation time is in CEST because run() sets the printer's time zone. The last four groups
  // of the fingerprint, 02BD 6FA4 53A0 CC79, are the key ID that -I prints.
  EXPECT_EQ(res.out,
            "FISCALID:1234567890123456\n"
            "Created: 2009.10.24 01:26:56 CEST\n"
            "UID: abc\n"
            "Key: 41B9 D910 1285 DCF8 08D2\n"
            "     3185 02BD 6FA4 53A0 CC79\n"
            "\n"
            "-----BEGIN PGP PUBLIC KEY BLOCK-----\n"
            "\n"
            "mQAGBEriO8ABtANhYmM=\n"
            "=Jhfg\n"
            "-----END PGP PUBLIC KEY BLOCK-----\n"
            "SIGHASH:=AavN\n");
}

// run() normally removes POSIXLY_CORRECT. The value passed here wins, because its defaults are
// added with emplace, which leaves an existing entry alone.
TEST(OstrelSk, StrictOptionOrderUnderPosixlyCorrect) {
  TempDir dir;
  printerImage().write(dir / "eprom.bin");
  // The first operand ends the options: "-s 7" becomes two ignored operands.
  auto res = run("ostrel-sk", {"eprom.bin", "-s", "7"}, dir.str(), {{"POSIXLY_CORRECT", "1"}});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, kAll);
  // Options placed before the image work the same in strict mode.
  res = run("ostrel-sk", {"-s", "7", "eprom.bin"}, dir.str(), {{"POSIXLY_CORRECT", "1"}});
  EXPECT_EQ(res.out, kSig7);
}

// Usage goes to standard output with status 1, even for -h, while the parser's own complaint goes
// to standard error. In the rows for a lacking argument the option must stand last, or it would
// take "eprom.bin" as its value.
TEST(OstrelSk, UsageAndParserDiagnostics) {
  TempDir dir;
  printerImage().write(dir / "eprom.bin");
  struct Row {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{}, ""},
      {{"-h", "eprom.bin"}, ""},
      {{"-F"}, ""},
      {{"-x", "eprom.bin"}, "ostrel-sk: unknown option -- x\n"},
      {{"eprom.bin", "-?"}, "ostrel-sk: unknown option -- ?\n"},
      {{"eprom.bin", "-z"}, "ostrel-sk: option requires an argument -- z\n"},
      {{"eprom.bin", "-s"}, "ostrel-sk: option requires an argument -- s\n"},
  };
  for (const Row& r : rows) {
    auto res = run("ostrel-sk", r.args, dir.str());
    EXPECT_EQ(res.status, 1) << r.err;
    EXPECT_EQ(res.out, kUsage) << r.err;
    EXPECT_EQ(res.err, r.err);
  }
}

// A refused image is reported in one line on standard output with status 1, and standard error
// stays empty. Only a file that cannot be opened is reported on standard error.
TEST(OstrelSk, ImagesThatAreRefused) {
  TempDir dir;
  struct Row {
    const char* name;
    // Alters a fresh copy of the printer image before it is written.
    std::function<void(Image*)> change;
    // File length after cutting; an unset value keeps the whole file, while 0 makes it empty.
    std::optional<size_t> keepBytes;
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {"closing in cell 0",
       [](Image* i) { i->cells[0] = fixture::zCell(1); },
       {},
       {},
       "Illegal type of FISCALID cell: 02\n"},
      {"type nibble 15",
       [](Image* i) { reinterpret_cast<unsigned char*>(&i->cells[0])[7] = 0xFF; },
       {},
       {},
       "Illegal type of FISCALID cell: 0f\n"},
      {"Hungarian image",
       [](Image* i) { i->cells[0] = fixture::fiscalCell("1", "HU"); },
       {},
       {},
       "This eprom is not SK version\n"},
      {"country without NUL",
       [](Image* i) { std::memcpy(i->cells[0].fiscalid.country, "SKX", 3); },
       {},
       {},
       "This eprom is not SK version\n"},
      // The type test comes first.
      {"Hungarian closing",
       [](Image* i) {
         i->cells[0] = fixture::fiscalCell("1", "HU");
         // Must follow fiscalCell, which stamps its own type. The cell now fails on both type and
         // country, and the message shows which is tested first.
         setCellType(&i->cells[0].header, CT_ZREPORT);
       },
       {},
       {},
       "Illegal type of FISCALID cell: 02\n"},
      {"image shorter than a cell",
       [](Image*) {},
       100,
       {},
       "Cannot read FISCALID cell: image shorter than 128 bytes\n"},
      {"empty image",
       [](Image*) {},
       0,
       {"-k"},
       "Cannot read FISCALID cell: image shorter than 128 bytes\n"},
      {"no key area",
       [](Image* i) { i->cells.resize(10); },
       {},
       {"-F", "-k", "-s", "7"},
       "FISCALID:1234567890123456\nCannot read key package cell 4080\n"},
  };
  for (const Row& r : rows) {
    // Built anew for each row, so that one row's change cannot leak into the next.
    Image img = printerImage();
    r.change(&img);
    img.write(dir / "eprom.bin", r.keepBytes);
    auto args = r.args;
    args.push_back("eprom.bin");
    auto res = run("ostrel-sk", args, dir.str());
    // For the row without a key area this also means that the fiscal line already printed stays,
    // and that the closings numbered 7 in cells 3 and 6 are not reached.
    EXPECT_EQ(res.status, 1) << r.name;
    EXPECT_EQ(res.out, r.out) << r.name;
    EXPECT_EQ(res.err, "") << r.name;
  }

  // The image is opened before anything is printed, so -F leaves no output here.
  auto res = run("ostrel-sk", {"-F", "missing.bin"}, dir.str());
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "missing.bin: No such file or directory\n");
}

// A torn cell 0 is refused, but a file that ends later just ends the walk, with status 0.
TEST(OstrelSk, ShortImageEndsTheWalkQuietly) {
  TempDir dir;
  Image img = printerImage();
  // Cut inside cell 4: closings 1 and 7 print, the torn cell and everything after do not.
  img.write(dir / "eprom.bin", 4 * CELL_SIZE + 100);
  auto res = run("ostrel-sk", {"eprom.bin"}, dir.str());
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, std::string(kLine1) + kLine7a);

  // A fiscal number that fills its field prints at its width only.
  img = printerImage();
  std::memset(img.cells[0].fiscalid_sk.fiscalID, '9', 21);
  img.write(dir / "eprom.bin");
  res = run("ostrel-sk", {"-F", "eprom.bin"}, dir.str());
  EXPECT_EQ(res.out, "FISCALID:" + std::string(21, '9') + "\n");
}

// The -k output goes through a real pipe into gpg, as varnel-sk runs it.
TEST(OstrelSk, ExportedKeyImportsIntoGpg) {
  TempDir dir;
  auto pkg = fixture::readBytes(VAMOR_SOURCE_DIR "/eprom/testdata/printer-key.pgp");
  // 247 bytes split into pieces of 110, 110 and 27, so the export has to join three cells. Another
  // size would change what is tested.
  ASSERT_EQ(pkg.size(), 247u);
  Image img = printerImage();
  // Overwrites the small package that printerImage() put at the same cell.
  img.key(pkg, fixture::pieces(pkg.size()));
  img.write(dir / "eprom.bin");
  std::string home = dir / "gnupg";
  // gpg warns about a home directory that others can access, hence mode 0700.
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);

  // The bare name removes POSIXLY_CORRECT, as fixture::run does.
  testsupport::RunOptions opts(dir.str(), {"TZ=Europe/Bratislava", "POSIXLY_CORRECT"});
  // Starts at -1 so that a status never filled in cannot pass for success.
  int toolStatus = -1;
  // Status lines go to standard output, where they are searched below; gpg's messages for people
  // stay apart on standard error.
  testsupport::RunResult imported =
      testsupport::runPipeline({testsupport::tool("ostrel-sk"), "-k", "eprom.bin"},
                               {"gpg", "--homedir", home, "--batch", "--no-tty", "--status-fd=1",
                                "--logger-fd=2", "--import"},
                               opts, &toolStatus);
  EXPECT_EQ(toolStatus, 0);
  EXPECT_EQ(imported.shellStatus(), 0) << imported.err;
  // Nothing of gpg may outlive the throwaway home.
  testsupport::run({"gpgconf", "--homedir", home, "--kill", "all"});

  // The fingerprint that the "Key:" lines show is the one gpg imported.
  auto res = run("ostrel-sk", {"-k", "eprom.bin"}, dir.str());
  // The parsing below needs the four leading lines, so stop here if the tool failed.
  ASSERT_EQ(res.status, 0);
  std::istringstream lines(res.out);
  std::string created, uid, key1, key2;
  std::getline(lines, created);
  std::getline(lines, uid);
  std::getline(lines, key1);
  std::getline(lines, key2);
  EXPECT_EQ(created, "Created: 2025.07.05 12:15:00 CEST");
  EXPECT_EQ(uid, "UID: Tarvex Test Printer <printer@example.invalid>");
  std::string fpr;
  // Skips the four characters of "Key:" or the indent below it, then drops the blanks between
  // groups, which leaves 40 hex digits.
  for (char c : key1.substr(4) + key2.substr(4))
    if (c != ' ') fpr += c;
  EXPECT_EQ(fpr, "4100C36A1F1D181994AF1A58D6BECBE22BD3905A");

  const std::string& st = imported.out;
  // The 1 after IMPORT_OK marks a key that is new to this home, which is why the home must start
  // empty.
  EXPECT_NE(st.find("[GNUPG:] IMPORT_OK 1 " + fpr + "\n"), std::string::npos) << st;
  // One key processed, none without a user ID, one imported.
  EXPECT_NE(st.find("[GNUPG:] IMPORT_RES 1 0 1 "), std::string::npos) << st;
}

}  // namespace
