// A hostile printer: whoever controls it chooses every name and every listed field.
#include "download/tests/scripted.h"
#include "gmock/gmock.h"

using namespace dltest;

namespace {

struct ListedEntry {
  std::string name, size, date, time;
};

// Entries whose fields carry control characters, between two that are fine; a byte
// above 0x7F (a code-page letter) is no control character.
const ListedEntry kListed[] = {
    {"12345678-0001.ej", "5", "2026.03.14", "09:26:53"},
    {"12345678-0001.ej\n2026.03.15 10:00:00        5 0000000000000000-0999.ej", "5", "2026.03.14",
     "09:26:53"},
    {"\x1b[2J", "5", "2026.03.14", "09:26:53"},
    {"12345678-0003.ej\x7f", "5", "2026.03.14", "09:26:53"},
    {"12345678-0004.ej", "5\r", "2026.03.14", "09:26:53"},
    {"12345678-0005.ej", "5", "2026.03.14\x1b]0;x\x07", "09:26:53"},
    {"12345678-0006.ej", "5", "2026.03.14", "09:26\n53"},
    {"d\xe1tum.txt", "6", "2026.03.15", "10:00:00"},
};
const char* const kListedOut =
    "2026.03.14 09:26:53        5 12345678-0001.ej\n"
    "Dirlist error: illegal file name\n"
    "Dirlist error: illegal file name\n"
    "Dirlist error: illegal file name\n"
    "Dirlist error: illegal file name\n"
    "Dirlist error: illegal file name\n"
    "Dirlist error: illegal file name\n"
    "2026.03.15 10:00:00        6 d\xe1tum.txt\n";

TEST_F(DownloadTest, ListingsSkipEntriesWithControlCharacters) {
  const size_t n = std::size(kListed);
  size_t listed = 0;
  serve([&](const std::string& cmd) -> std::string {
    if (startsWith(cmd, "EJLS=")) {
      size_t i = static_cast<size_t>(intAfter(cmd));
      const ListedEntry& e = kListed[i];
      return "EJLS=" + std::to_string(i) + ";" + (i + 1 < n ? std::to_string(i + 1) : "-1") + ";" +
             escape(e.name) + ";" + escape(e.size) + ";" + escape(e.date) + ";" + escape(e.time);
    }
    if (startsWith(cmd, "FSLS=")) listed = 0;
    if (startsWith(cmd, "FSLS") && listed < n) {
      const ListedEntry& e = kListed[listed++];
      return "FSLS=" + escape(e.name) + ";" + escape(e.size) + ";" + escape(e.date) + ";" +
             escape(e.time);
    }
    return "RC=321";
  });
  RunResult r = run({"-pkuv:", "-l"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kListedOut);
  r = run({"-pkuv:", "-d", "/log"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kListedOut);
}

// The window's program directory as it lays it out, with content and modes to compare.
void layOutProgramDirectory(const std::string& dir) {
  for (const char* tool : {"download", "libvamorctl.so", "varnel-sk", "ostrel", "ostrel-sk",
                           "pellin", "hash.so", "quillet.so"}) {
    writeFile(dir + "/" + tool, std::string("#!/bin/sh\necho ") + tool + "\n");
    chmod((dir + "/" + tool).c_str(), 0755);
  }
  for (const char* own : {"brenna.lua", "eprom.bin", "varnel1", "varnelvseprom", "ejlist", "firma",
                          "12345678-0002.ej", "12345678-0002.ej.x"}) {
    writeFile(dir + "/" + own, std::string("own ") + own);
    chmod((dir + "/" + own).c_str(), 0644);
  }
  std::filesystem::create_directory(dir + "/tmp");
  writeFile(dir + "/tmp/pubring.kbx", "keyring");
}

// Names no file of the printer's may take here: every name the directory uses for itself,
// names that are no journal name, and names that would rewrite the screen or the list.
const std::string kHostileNames[] = {
    "download",
    "libvamorctl.so",
    "varnel-sk",
    "ostrel",
    "ostrel-sk",
    "pellin",
    "hash.so",
    "quillet.so",
    "brenna.lua",
    "eprom.bin",
    "tmp",
    "varnel1",
    "varnelvseprom",
    "ejlist",
    "firma",
    "12345678-0002.ej.x",
    "12345678-0001.ej\n0000000000000000-0999.ej",
    "\x1b[2J12345678-0003.ej",
    "12345678-0003.ej\x1b[2J",
    "12345678-0003.ej\r",
    "12345678-0003\x7f.ej",
    "abc.ej",
    "1-1.ej",
    "1-00001.ej",
    "12345678-0003.ej.gz",
};

TEST_F(DownloadTest, HostilePrinterCannotTouchTheProgramDirectory) {
  const std::string journal = "12345678-0001.ej";
  JournalPrinter ej;
  ej.files[1] = {journal, "the journal"};
  int last = 1;
  for (const auto& name : kHostileNames) ej.files[++last] = {name, "printer's own " + name};
  FilePrinter fs;
  auto answer = [&](const std::string& cmd) {
    if (startsWith(cmd, "FS")) return fs(cmd);
    return ej(cmd);
  };
  std::string refusedOpen;
  std::string refusedZ;
  for (size_t i = 0; i < std::size(kHostileNames); ++i) {
    refusedOpen += "EJOP error: illegal file name\n";
    refusedZ += "EJOZ error: illegal file name\n";
  }
  const std::string range = "1.." + std::to_string(last);
  const std::string hostileRange = "2.." + std::to_string(last);

  struct Case {
    std::string what;
    std::function<void()> extra;  // what else lies in the directory
  };
  TempDir outside;
  writeFile(outside / "victim", "not yours");
  const Case cases[] = {
      {"as laid out", [] {}},
      {"with a link at the journal's name",
       [&] { std::filesystem::create_symlink(outside / "victim", work / journal); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve(answer);
    std::filesystem::remove_all(work.str());
    std::filesystem::create_directory(work.str());
    layOutProgramDirectory(work.str());
    c.extra();
    const bool link = std::filesystem::is_symlink(work / journal);
    auto before = snapshot(work.str());

    RunResult r = run({"-pkuv:", "-j", range});
    EXPECT_EQ(r.status, 1);
    const std::string journalOut = link ? "current file: " + journal + "\n"
                                        : "current file: " + journal + "\n" + plainProgress(0, 11) +
                                              plainProgress(11, 11) + "\n";
    EXPECT_EQ(r.out, journalOut + refusedOpen);
    EXPECT_EQ(r.err, link ? journal + ": File exists\n" : "");
    std::vector<std::string> cmds = sent();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "EJCL"), last);

    r = run({"-pkuv:", "-z", "-j", hostileRange});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, refusedZ);

    for (const auto& name : kHostileNames) {
      SCOPED_TRACE(::testing::PrintToString(name));
      fs.openAnswer = "FSOP=/log/day.txt;0;x;9;/log/" + escape(name);
      r = run({"-pkuv:", "-D", "/log/day.txt"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "FSOP error: illegal file name\n");
      EXPECT_EQ(sent().back(), "FSCL");
    }

    // Only the journal is new; everything else is as it was, down to modes and links.
    auto expected = before;
    char mode[8];
    snprintf(mode, sizeof mode, "%04o ", plainMode());
    if (!link) expected[journal] = "file " + std::string(mode) + "the journal";
    EXPECT_EQ(snapshot(work.str()), expected);
    EXPECT_EQ(readFile(outside / "victim"), "not yours");
    printer.reset();
  }
}

// ---------------------------------------------------------------------------------------
// Helpers that the printer answers never reach with valid data.

TEST(HexDecode, OddAndForeignDigits) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"0aFf", std::string("\x0a\xff", 2)},
      {"ABC", std::string("\xab\x0c", 2)},   // an unpaired last digit is a byte of its own
      {"G1zz", std::string("\x01\x00", 2)},  // anything but a digit counts as 0
      {"", ""},
  };
  for (const auto& c : cases) {
    unsigned char out[8];
    size_t n = hexDecode(c.text, out, sizeof out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << c.text;
  }
  unsigned char small[2];
  EXPECT_EQ(hexDecode("0102030405", small, sizeof small), 2u);  // cut at the buffer
}

TEST(JournalName, OnlyTheJournalAndKeyFormsAreAccepted) {
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {"0123456789012345-0001.ej", true},
      {"1-0000.ej", true},
      {"7-9999.ej", true},
      {"0123456789012345-0000.asc", true},  // entry 0, the printer's public key
      {"abc.ej", false},
      {"1-1.ej", false},
      {"1-001.ej", false},
      {"1-00001.ej", false},
      {"-0001.ej", false},
      {"A1-0001.ej", false},
      {"1--0001.ej", false},
      {"1-000a.ej", false},
      {"1-0001", false},
      {"1-0001.e", false},
      {"1-0001.EJ", false},
      {"1-0001.ejx", false},
      {"1-0001.ej.gz", false},
      {"1-0001.ej.x", false},
      {" 1-0001.ej", false},
      {"1-0001.ej ", false},
      {"1-0001.ej\n", false},
      {"1-0001.asc", false},
      {"1-0000.asc.gz", false},
      {"ostrel-sk", false},
      {"-", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isJournalName(c.name), c.accepted) << ::testing::PrintToString(c.name);
}

// Entry 0's name is the printer's choice: any plain name, but never one of a journal or of
// the program directory.
TEST(KeyName, PlainNamesButNoJournalOrToolName) {
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {"pubkey.asc", true},
      {"0123456789012345-0000.asc", true},
      {"KEY_2026-01.pub", true},
      {"k", true},
      {std::string(64, 'k'), true},
      {std::string(65, 'k'), false},
      {".pubkey.asc", false},
      {"", false},
      {".", false},
      {"..", false},
      {"pub key.asc", false},
      {"pub/key.asc", false},
      {"pub\\key.asc", false},
      {"pubkey.asc\n", false},
      {"pubkey\x7f.asc", false},
      {"k\xe1\x13.asc", false},
      {"pub:key", false},
      {"pub~", false},
      // Journals and their copies, which the window deletes at close.
      {"0123456789012345-0001.ej", false},
      {"1-0000.ej", false},
      {"pubkey.ej", false},
      {"pubkey.ej.asc", false},
      // What the program directory holds for itself.
      {"ostrel-sk", false},
      {"download", false},
      {"libvamorctl.so", false},
      {"brenna.lua", false},
      {"eprom.bin", false},
      {"tmp", false},
      {"varnel1", false},
      {"audit.json", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isKeyName(c.name), c.accepted) << ::testing::PrintToString(c.name);
}

}  // namespace
