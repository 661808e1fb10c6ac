// What the downloader writes: built beside the target and moved onto it only when whole.
#include "download/tests/scripted.h"
#include "gmock/gmock.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace dltest;

namespace {

// One row per way the program writes a local file. The first two tests run the whole table, so a
// new writer gets both checks by adding a row here.
struct Writer {
  std::string what;
  std::vector<std::string> args;
  std::string target;
  std::string content;     // what a complete run writes
  std::string refusedOut;  // standard output when the target cannot be written
  // For the journal and file rows 1 does not by itself mean refusal, since -j and -D also end with
  // 1 after a complete transfer. A complete dump ends with 0, a refused one with 3.
  int refusedStatus;
};

// The contents follow AnyPrinter's defaults: pattern(9) is FilePrinter's file and pattern(0x100)
// its memory. "journal one" must be entered by the test itself. The compressed row expects the
// same text because JournalPrinter sends the stored bytes without compressing them, and -z stores
// what arrives.
const Writer kWriters[] = {
    {"journal",
     {"-j", "1"},
     "12345678-0001.ej",
     "journal one",
     "current file: 12345678-0001.ej\n",
     1},
    {"compressed journal",
     {"-z", "-j", "1"},
     "12345678-0001.ej.gz",
     "journal one",
     "current file: 12345678-0001.ej.gz\n",
     1},
    {"printer file", {"-D", "/log/day.txt"}, "day.txt.gz", pattern(9), "", 1},
    {"memory dump", {"-t", "2", "-o", "eprom.bin"}, "eprom.bin", pattern(0x100), "", 3},
};

TEST_F(DownloadTest, EveryWriterReplacesAnEarlierFileWithAPlainOne) {
  AnyPrinter printerData;
  printerData.ej.files[1] = {"12345678-0001.ej", "journal one"};
  serve(std::ref(printerData));
  for (const auto& w : kWriters) {
    SCOPED_TRACE(w.what);
    // An executable earlier copy must not lend its mode to printer data.
    writeFile(work / w.target, "earlier copy");
    chmod((work / w.target).c_str(), 0755);
    run(withPort(w.args));
    EXPECT_EQ(readFile(work / w.target), w.content);
    struct stat st;
    ASSERT_EQ(stat((work / w.target).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, plainMode());
    // The listing also shows that no half-built file stays beside the target.
    EXPECT_THAT(entries(work.str()), ElementsAre(w.target));
    // The next writer's listing must hold its own target alone, so this one has to go first.
    std::filesystem::remove(work / w.target);
  }
}

TEST_F(DownloadTest, EveryWriterLeavesALinkOrDirectoryAtItsTargetAlone) {
  AnyPrinter printerData;
  printerData.ej.files[1] = {"12345678-0001.ej", "journal one"};
  serve(std::ref(printerData));
  TempDir outside;
  writeFile(outside / "victim", "not yours");
  const auto victim = snapshot(outside.str());
  struct Kind {
    std::string what;
    std::function<void(const std::string&)> make;
    std::string error;
  };
  const Kind kinds[] = {
      {"link to a file outside",
       [&](const std::string& p) { std::filesystem::create_symlink(outside / "victim", p); },
       ": File exists\n"},
      {"dangling link",
       [&](const std::string& p) { std::filesystem::create_symlink(outside / "new", p); },
       ": File exists\n"},
      {"directory", [](const std::string& p) { std::filesystem::create_directory(p); },
       ": Is a directory\n"},
  };
  for (const auto& w : kWriters) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(w.what + " over " + k.what);
      k.make(work / w.target);
      // Taken after the link or directory is planted, so the comparison below covers the planted
      // entry itself, not just its surroundings.
      auto before = snapshot(work.str());
      RunResult r = run(withPort(w.args));
      EXPECT_EQ(r.status, w.refusedStatus);
      EXPECT_EQ(r.out, w.refusedOut);
      EXPECT_THAT(r.err, HasSubstr(w.target + k.error));
      EXPECT_EQ(snapshot(work.str()), before);
      // For the dangling link this also shows that "new" was not created through it.
      EXPECT_EQ(snapshot(outside.str()), victim);
      // Removes the link and not what it points to; the directory can go because it is still
      // empty.
      std::filesystem::remove(work / w.target);
    }
  }
}

// The target is free when the transfer starts and taken before it ends, so a check at the start
// alone would miss the link. Progress still runs to 8 of 8; the refusal comes when the finished
// file is to be put in place.
TEST_F(DownloadTest, LinkPlantedDuringTheTransferIsNotReplaced) {
  TempDir outside;
  writeFile(outside / "victim", "not yours");
  JournalPrinter ej;
  ej.chunk = 4;
  ej.files[1] = {"1-0001.ej", "abcdefgh"};
  int reads = 0;
  ej.hook = [&](const std::string& cmd) -> std::optional<std::string> {
    // With chunks of 4, the reads start at 0, 4 and 8, and the link appears before the second is
    // answered.
    if (cmd == "EJRD" && ++reads == 2)
      std::filesystem::create_symlink(outside / "victim", work / "1-0001.ej");
    return std::nullopt;
  };
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-j", "1"});
  EXPECT_EQ(r.out, "current file: 1-0001.ej\n" + plainProgress(0, 8) + plainProgress(4, 8) +
                       plainProgress(8, 8) + "\n");
  EXPECT_EQ(r.err, "1-0001.ej: File exists\n");
  EXPECT_EQ(describe(work / "1-0001.ej"), "link -> " + (outside / "victim").string());
  EXPECT_EQ(readFile(outside / "victim"), "not yours");
  EXPECT_THAT(entries(work.str()), ElementsAre("1-0001.ej"));
}

TEST_F(DownloadTest, DamagedPrinterFileKeepsEarlierCopy) {
  FilePrinter fs;
  int reads = 0;
  serve([&](const std::string& cmd) {
    // The "!" is outside the base64 alphabet, so the second chunk cannot be decoded although its
    // offset and length are right.
    if (cmd == "FSRD" && ++reads == 2) return std::string("FSRD=4;4;YW!j");
    return fs(cmd);
  });
  writeFile(work / "day.txt.gz", "earlier good copy");
  RunResult r = run({"-pkuv:", "-D", "/log/day.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Downloading: day.txt.gz\n       0\rdata corruption\n");
  // The file is closed on the printer even after a failed transfer.
  EXPECT_EQ(sent().back(), "FSCL");
  EXPECT_EQ(readFile(work / "day.txt.gz"), "earlier good copy");
  EXPECT_THAT(entries(work.str()), ElementsAre("day.txt.gz"));
}

}  // namespace
