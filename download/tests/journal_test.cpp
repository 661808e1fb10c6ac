// The journal directory, journal files and the printer's file system, fetched from a
// scripted printer.
#include "download/tests/scripted.h"
#include "gmock/gmock.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace dltest;

namespace {

// ---------------------------------------------------------------------------------------
// Journal directory and journal files

TEST_F(DownloadTest, DirectoryListPrintsEveryEntryUntilNegativeIndex) {
  JournalPrinter ej;
  ej.files[0] = {"12345678-0000.ej", "key", "2026.01.02", "03:04:05"};
  ej.files[1] = {"12345678-0001.ej", pattern(123456), "2026.03.14", "09:26:53"};
  // std::ref keeps the running printer on this very object, so the hooks set further down take
  // effect without a new serve().
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-l"});
  EXPECT_EQ(r.status, 0);
  // The size is right-aligned in eight columns after one space: seven blanks pad the 3, two pad
  // 123456.
  EXPECT_EQ(r.out,
            "2026.01.02 03:04:05        3 12345678-0000.ej\n"
            "2026.03.14 09:26:53   123456 12345678-0001.ej\n");

  // A refused listing ends with status 1; an answer without the next index is an error too.
  ej.hook = [](const std::string& cmd) -> std::optional<std::string> {
    // Text from a hook replaces the printer's own answer, and nullopt leaves the command to the
    // normal handling. Entry 0 is already printed when entry 1 is refused, so its line stays in
    // the output ahead of the error.
    if (cmd == "EJLS=1") return "RC=-997";
    return std::nullopt;
  };
  r = run({"-pkuv:", "-l"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "2026.01.02 03:04:05        3 12345678-0000.ej\nDirlist error: -997 (Access denied)\n");
  // The only field here is the entry's own index. The next index would be field 2, and without it
  // the listing cannot go on.
  ej.hook = [](const std::string&) -> std::optional<std::string> { return "EJLS=0"; };
  r = run({"-pkuv:", "-l"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Dirlist error: answer lacks field 2\n");
}

TEST_F(DownloadTest, LogOptionWritesTheTraffic) {
  JournalPrinter ej;
  ej.files[1] = {"1-0001.ej", "one"};
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-L", "comm.log", "-l"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> logs;
  for (const auto& e : std::filesystem::directory_iterator(work.str()))
    logs.push_back(e.path().filename().string());
  ASSERT_EQ(logs.size(), 1u);
  // The .log ending gives way to a three-digit number. The test accepts 000 to 006, so it finds
  // the file by listing the directory, which must hold nothing else.
  EXPECT_THAT(logs[0], ::testing::MatchesRegex("comm\\.00[0-6]"));
  std::string log = readFile(work / logs[0]);
  EXPECT_THAT(log, HasSubstr("Start logging"));
  EXPECT_THAT(log, HasSubstr("EJLS=0"));
  EXPECT_THAT(log, HasSubstr("Stop logging"));
}

TEST_F(DownloadTest, JournalFileIsByteIdenticalWithExactOutputAndTimeStamp) {
  JournalPrinter ej;
  // Every byte value, so escaping of ";", "=", "\" and control characters is exercised,
  // except zero, which a plain chunk cannot carry.
  std::string content;
  // i % 255 runs from 0 to 254, so the bytes run from 1 to 255 and start again; 2100 bytes cover
  // the cycle eight times and 60 bytes more.
  for (int i = 0; i < 2100; ++i) content += static_cast<char>(1 + i % 255);
  ej.files[1] = {"12345678-0001.ej", content};
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-j", "0001"});
  // A complete -j download ends with status 1 as well, so the status cannot tell success from
  // failure here. The output and the file carry the proof.
  EXPECT_EQ(r.status, 1);
  // Progress shows the offset of each chunk as it arrives, then the full size at the end: three
  // chunks of 700 give 0, 700 and 1400, then 2100.
  EXPECT_EQ(r.out, "current file: 12345678-0001.ej\n" + plainProgress(0, 2100) +
                       plainProgress(700, 2100) + plainProgress(1400, 2100) +
                       plainProgress(2100, 2100) + "\n");
  // Stamps first: reading the file may move its access time.
  struct stat st;
  ASSERT_EQ(stat((work / "12345678-0001.ej").c_str(), &st), 0);
  // The printer's 2026.03.14 09:26:53 is taken as local time. tm counts years from 1900 and months
  // from 0, hence 126 and 2, and tm_isdst of -1 lets mktime work out daylight saving for that
  // date.
  tm local{};
  local.tm_year = 126, local.tm_mon = 2, local.tm_mday = 14;
  local.tm_hour = 9, local.tm_min = 26, local.tm_sec = 53, local.tm_isdst = -1;
  EXPECT_EQ(st.st_mtime, mktime(&local));
  EXPECT_EQ(st.st_atime, st.st_mtime);
  EXPECT_EQ(readFile(work / "12345678-0001.ej"), content);
  EXPECT_EQ(sent().back(), "EJCL");
}

TEST_F(DownloadTest, CompressedJournalTakesFullSizeChunks) {
  JournalPrinter ej;
  // 1024-byte chunks leave two base64 characters at the end of each chunk text.
  ej.chunk = 1024;
  // Two full chunks and one of 5 bytes, so both the largest size and a short last chunk are
  // covered.
  ej.files[3] = {"12345678-0003.ej", pattern(2 * 1024 + 5)};
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-z", "-j", "3"});
  EXPECT_EQ(r.status, 1);
  // With -z the progress is a bare byte count in eight columns: the offsets 0, 1024 and 2048, then
  // the size 2053.
  EXPECT_EQ(r.out, "current file: 12345678-0003.ej.gz\n       0\r    1024\r    2048\r    2053\r\n");
  // The bytes are stored as received; nothing is unpacked, so the served data need not be real
  // gzip.
  EXPECT_EQ(readFile(work / "12345678-0003.ej.gz"), pattern(2 * 1024 + 5));
  EXPECT_EQ(sent().back(), "EJCZ");
}

TEST_F(DownloadTest, JournalRangeSkipsMissingNumbersAndStopsOnLinkLoss) {
  JournalPrinter ej;
  ej.files[3] = {"1-0003.ej", "three"};
  ej.files[5] = {"1-0005.ej", "five"};
  // Entry 7 exists so that its absence at the end proves the range stopped at 6, and did not just
  // find nothing more.
  ej.files[7] = {"1-0007.ej", "seven"};
  ej.hook = [](const std::string& cmd) -> std::optional<std::string> {
    if (cmd == "EJFS=6") return "RC=-998";  // as the gateway reports a lost printer
    return std::nullopt;
  };
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-j", "2..9"});
  EXPECT_EQ(r.status, 1);
  // Numbers 2 and 4 are missing and leave no trace in the output, while the lost link at 6 ends
  // the range, also without a message.
  EXPECT_EQ(r.out, "current file: 1-0003.ej\n" + plainProgress(0, 5) + plainProgress(5, 5) +
                       "\ncurrent file: 1-0005.ej\n" + plainProgress(0, 4) + plainProgress(4, 4) +
                       "\n");
  EXPECT_EQ(sent().back(), "EJFS=6");
  EXPECT_FALSE(fileExists(work / "1-0007.ej"));

  // Nothing at all for numbers the printer does not have.
  r = run({"-pkuv:", "-j", "8..9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // "-j abc" asks for entry 0, the public key.
  r = run({"-pkuv:", "-j", "abc"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(sent().back(), "EJFS=0");
}

// Entry 0 may carry any plain name of the printer's; journals keep the journal form.
TEST_F(DownloadTest, KeyEntryTakesAnyPlainNameButNoJournalOrToolName) {
  struct Case {
    std::string name;
    bool gzip;
    std::string local;  // the file written, or "" when the name is refused
  };
  // The names refused are a journal's, those the program directory uses, one with a leading dot, a
  // path, and one of 65 characters, where 64 is the most a key name may have. ostrel-sk is refused
  // with -z too, though the suffix would make it a different file.
  const Case cases[] = {
      {"pubkey.asc", false, "pubkey.asc"},
      {"pubkey.asc", true, "pubkey.asc.gz"},
      {"12345678-0000.asc", false, "12345678-0000.asc"},
      {"Key_1.pub", false, "Key_1.pub"},
      {"12345678-0001.ej", false, ""},
      {"ostrel-sk", false, ""},
      {"ostrel-sk", true, ""},
      {"eprom.bin", false, ""},
      {".pubkey", false, ""},
      {"../pubkey.asc", false, ""},
      {std::string(65, 'k'), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.gzip ? " -z" : ""));
    JournalPrinter ej;
    ej.files[0] = {c.name, "key"};
    serve(std::ref(ej));
    std::vector<std::string> args{"-pkuv:", "-j", "0"};
    if (c.gzip) args.push_back("-z");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    const char* word = c.gzip ? "EJOZ" : "EJOP";
    if (c.local.empty()) {
      EXPECT_EQ(r.out, std::string(word) + " error: illegal file name\n");
      // ElementsAre without arguments matches only an empty directory, so not even a temporary
      // file may remain.
      EXPECT_THAT(entries(work.str()), ElementsAre());
    } else {
      EXPECT_THAT(r.out, StartsWith("current file: " + c.local + "\n"));
      EXPECT_EQ(readFile(work / c.local), "key");
      EXPECT_THAT(entries(work.str()), ElementsAre(c.local));
      // The cases share one working directory, and the next one expects to find it empty.
      std::filesystem::remove(work / c.local);
    }
    // The name comes with the answer to the open, so the printer's file is already open when the
    // name is refused and must still be closed, with the word that fits the mode.
    EXPECT_EQ(sent().back(), c.gzip ? "EJCZ" : "EJCL");
    // The running printer still refers to this turn's ej, which is about to go out of scope, so
    // the printer has to go first.
    printer.reset();
  }

  // The same plain name on a journal entry is refused.
  JournalPrinter ej;
  ej.files[1] = {"pubkey.asc", "key"};
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-j", "1"});
  EXPECT_EQ(r.out, "EJOP error: illegal file name\n");
  EXPECT_THAT(entries(work.str()), ElementsAre());
}

TEST_F(DownloadTest, HostileOrMissingNamesAreRefusedAndFileStillClosed) {
  const std::string tooLong(77, 'n');  // 77 + ".gz" is one over the limit
  struct Case {
    std::string openAnswer;
    bool gzip;
    std::string error;
  };
  // Fields count from 1 and the name is field 5. A trailing ";" opens no new field, so "5;" lacks
  // field 5, while "5;;" has an empty one that fails as a name. With just two fields the error
  // names field 4, not 3.
  const Case cases[] = {
      {"EJOP=1;0;x;5;" + escape("../evil.ej"), false, "EJOP error: illegal file name\n"},
      {"EJOP=1;0;x;5;" + escape("/tmp/evil.ej"), false, "EJOP error: illegal file name\n"},
      {"EJOP=1;0;x;5;" + escape("a\\b.ej"), false, "EJOP error: illegal file name\n"},
      {"EJOP=1;0;x;5;..", false, "EJOP error: illegal file name\n"},
      {"EJOP=1;0;x;5;.", false, "EJOP error: illegal file name\n"},
      {"EJOP=1;0;x;5;", false, "EJOP error: answer lacks field 5\n"},
      {"EJOP=1;0;x;5;;", false, "EJOP error: illegal file name\n"},
      {"EJOP=1;0", false, "EJOP error: answer lacks field 4\n"},
      {"EJOZ=1;0;x;5;" + tooLong, true, "EJOZ error: file name too long\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.openAnswer);
    JournalPrinter ej;
    ej.files[1] = {"1-0001.ej", "one"};
    ej.files[2] = {"1-0002.ej", "two"};
    ej.hook = [&](const std::string& cmd) -> std::optional<std::string> {
      // This answer bypasses the printer's own open, so the hook does the bookkeeping itself; the
      // close that follows then finds a file open.
      if (cmd == "EJOP=1" || cmd == "EJOZ=1") {
        ej.current = 1;  // the printer has opened the file
        ej.offset = 0;
        return c.openAnswer;
      }
      return std::nullopt;
    };
    serve(std::ref(ej));
    std::vector<std::string> args{"-pkuv:", "-j", "1..2"};
    if (c.gzip) args.push_back("-z");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    // A refused name ends only its own file: the range goes on and entry 2 arrives.
    EXPECT_THAT(r.out, StartsWith(c.error + "current file: 1-0002.ej"));
    std::vector<std::string> cmds = sent();
    const char* close = c.gzip ? "EJCZ" : "EJCL";
    // One close for the refused file and one for the file that was fetched.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), close), 2);
    // The single file is entry 2's, so the refused one left nothing behind, not even under another
    // name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.str()), {}), 1);
    std::filesystem::remove(work / (c.gzip ? "1-0002.ej.gz" : "1-0002.ej"));
    printer.reset();
  }
  EXPECT_FALSE(fileExists(pipeDir.str() + "/../evil.ej"));
}

// Every answer that cannot continue the file ends it after a bounded number of reads:
// the printer file is closed, the half that arrived dropped, the earlier copy kept.
TEST_F(DownloadTest, BadChunkAnswersEndTheFileAndKeepEarlierCopy) {
  struct Case {
    std::string name;
    std::string laterAnswer;  // answer to every read after the first
    bool gzip;
    std::string message;
    long reads;
  };
  // A chunk answer holds offset, count and data. The first read delivers "abcd" at offset 0, so a
  // good second answer would start at 4. A count of 5 with four characters does not match its
  // data, and 1025 bytes is one more than the 1024 a chunk may hold.
  const Case cases[] = {
      // An escaped zero byte shortens the plain text below its count.
      {"zero byte", "EJRD=4;4;ab\\x00d", false, "data corruption\n", 2},
      {"count too big", "EJRD=4;5;abcd", false, "data corruption\n", 2},
      {"bad base64", "EJRZ=4;3;YW!j", true, "data corruption\n", 2},
      {"oversized chunk", "EJRZ=4;1025;" + base64(pattern(1025), false), true, "data corruption\n",
       2},
      {"no data", "EJRD=4;4", false, "EJRD error: answer lacks field 3\n", 2},
      {"refused", "RC=312", false, "EJRD error: 312 (Napló file nincs megnyitva)\n", 2},
      // The same chunk again and again, and one that leaves a gap.
      {"repeated chunk", "EJRD=0;4;abcd", false, "EJRD error: chunk at offset 0, expected 4\n", 2},
      {"chunk past a gap", "EJRZ=8;4;" + base64("ijkl", false), true,
       "EJRZ error: chunk at offset 8, expected 4\n", 2},
      // Status answers for ever, plain and as a warning.
      {"endless status", "RC=0", false, "EJRD error: no data after 50 status answers\n", 51},
      {"endless warnings", "RC=26", true, "EJRZ error: no data after 50 status answers\n", 51},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JournalPrinter ej;
    ej.chunk = 4;
    ej.files[1] = {"1-0001.ej", "abcdefgh"};
    int reads = 0;
    ej.hook = [&](const std::string& cmd) -> std::optional<std::string> {
      // Only reads are counted, and the first one falls through to the normal answer, so each case
      // fails with half of the file already received.
      if ((cmd == "EJRD" || cmd == "EJRZ") && ++reads >= 2) return c.laterAnswer;
      return std::nullopt;
    };
    serve(std::ref(ej));
    std::string name = c.gzip ? "1-0001.ej.gz" : "1-0001.ej";
    // Planted under the very name the download would replace, including .gz in the compressed
    // cases.
    writeFile(work / name, "earlier good copy");
    std::vector<std::string> args{"-pkuv:", "-j", "1"};
    if (c.gzip) args.push_back("-z");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    // Only offset 0 appears, because the second answer is rejected before its progress would be
    // printed.
    std::string first = c.gzip ? "       0\r" : plainProgress(0, 8);
    EXPECT_EQ(r.out, "current file: " + name + "\n" + first + c.message + "\n");
    std::vector<std::string> cmds = sent();
    // The endless cases expect 51 reads: the one good chunk and then 50 status answers, after
    // which the file is given up.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), c.gzip ? "EJRZ" : "EJRD"), c.reads);
    EXPECT_EQ(cmds.back(), c.gzip ? "EJCZ" : "EJCL");
    // The half that arrived is dropped, with its temporary file.
    EXPECT_EQ(readFile(work / name), "earlier good copy");
    EXPECT_THAT(entries(work.str()), ElementsAre(name));
    std::filesystem::remove(work / name);
    printer.reset();
  }
}

TEST_F(DownloadTest, LinkLostMidFileKeepsEarlierCopyAndEndsTheRange) {
  JournalPrinter ej;
  ej.chunk = 4;
  ej.files[1] = {"1-0001.ej", "abcdefgh"};
  ej.files[2] = {"1-0002.ej", "two"};
  int reads = 0;
  ej.hook = [&](const std::string& cmd) -> std::optional<std::string> {
    // The second read fails, with "abcd" already received. Unlike the read errors that end a
    // single file, -998 means the printer is gone, so entry 2 must not be asked for either.
    if (cmd == "EJRD" && ++reads == 2) return "RC=-998";
    return std::nullopt;
  };
  serve(std::ref(ej));
  // The old content shows whether the half that arrived was written over it.
  writeFile(work / "1-0001.ej", "earlier good copy");
  RunResult r = run({"-pkuv:", "-j", "1..2"});
  EXPECT_EQ(r.status, 1);
  // The first newline ends the error message, the second ends the file's progress, as it does
  // after a complete file.
  EXPECT_EQ(r.out, "current file: 1-0001.ej\n" + plainProgress(0, 8) +
                       "EJRD error: -998 (FiscalPrinter nincs megnyitva)\n\n");
  // The close is still offered; nothing is asked of the printer after it.
  EXPECT_EQ(sent().back(), "EJCL");
  EXPECT_THAT(sent(), ::testing::Not(::testing::Contains("EJFS=2")));
  EXPECT_EQ(readFile(work / "1-0001.ej"), "earlier good copy");
  EXPECT_THAT(entries(work.str()), ElementsAre("1-0001.ej"));
}

TEST_F(DownloadTest, StatusAnswerBetweenChunksReadsAgain) {
  JournalPrinter ej;
  ej.chunk = 4;
  ej.files[1] = {"1-0001.ej", "abcdefgh"};
  int reads = 0;
  ej.hook = [&](const std::string& cmd) -> std::optional<std::string> {
    // The warning carries no data and does not move the offset, so the third read delivers the
    // chunk at offset 4.
    if (cmd == "EJRD" && ++reads == 2) return "RC=63";  // a warning: accepted, no data
    return std::nullopt;
  };
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-j", "1"});
  EXPECT_EQ(readFile(work / "1-0001.ej"), "abcdefgh");
  // The offsets are the same as in an undisturbed transfer; the extra read leaves no trace in the
  // output.
  EXPECT_EQ(r.out, "current file: 1-0001.ej\n" + plainProgress(0, 8) + plainProgress(4, 8) +
                       plainProgress(8, 8) + "\n");

  // As the first answer of a file there is no transfer to wait for: the file ends, and
  // with no data at all the copy from the run above stays.
  reads = 0;
  ej.hook = [&](const std::string& cmd) -> std::optional<std::string> {
    // The run above left the count at three or more. Starting again from 0 makes this match the
    // first read of the new run.
    if (cmd == "EJRD" && ++reads == 1) return "RC=0";
    return std::nullopt;
  };
  r = run({"-pkuv:", "-j", "1"});
  // No chunk arrived, so there is no progress either, just the newline that ends the file.
  EXPECT_EQ(r.out, "current file: 1-0001.ej\n\n");
  EXPECT_EQ(readFile(work / "1-0001.ej"), "abcdefgh");
  EXPECT_THAT(entries(work.str()), ElementsAre("1-0001.ej"));
}

TEST_F(DownloadTest, UncreatableLocalFileStillClosesPrinterFile) {
  JournalPrinter ej;
  ej.files[1] = {"1-0001.ej", "one"};
  ej.files[2] = {"1-0002.ej", "two"};
  serve(std::ref(ej));
  // A directory at the target name makes the local file fail whatever the user's permissions are,
  // so the test holds for root too.
  std::filesystem::create_directory(work / "1-0001.ej");
  RunResult r = run({"-pkuv:", "-j", "1..2"});
  EXPECT_EQ(r.status, 1);
  // The system's error text after the name is left unchecked.
  EXPECT_THAT(r.err, HasSubstr("1-0001.ej: "));
  // Entry 1 has its heading but no progress, and the range goes straight on to entry 2.
  EXPECT_THAT(r.out, StartsWith("current file: 1-0001.ej\ncurrent file: 1-0002.ej\n"));
  std::vector<std::string> cmds = sent();
  // Both files were opened at the printer, so both are closed, including the one that had no local
  // file.
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "EJCL"), 2);
  EXPECT_EQ(readFile(work / "1-0002.ej"), "two");
}

// Esc gives up the file under way as well as the rest of the range: what has arrived is dropped
// and the earlier copy stays.
TEST_F(DownloadTest, EscFinishesCurrentJournalFileAndSkipsTheRest) {
  Pty pty;
  JournalPrinter ej;
  ej.chunk = 4;
  ej.files[1] = {"1-0001.ej", "abcdefgh"};
  ej.files[2] = {"1-0002.ej", "two"};
  ej.hook = [&](const std::string& cmd) -> std::optional<std::string> {
    // The keys are pressed while download waits for the answer to its read, so they are already in
    // the terminal when the first chunk arrives and the abort comes at a known place.
    if (cmd == "EJRD") pty.press('q'), pty.press(27);  // other keys are ignored
    return std::nullopt;
  };
  serve(std::ref(ej));
  writeFile(work / "1-0001.ej", "earlier good copy");
  // The terminal's slave side becomes the program's standard input, where it looks for the key.
  RunResult r = run({"-pkuv:", "-j", "1..2"}, pty.slave);
  EXPECT_EQ(r.status, 1);
  // The first chunk still shows its offset 0; the abort comes before a second chunk is taken.
  EXPECT_EQ(r.out, "current file: 1-0001.ej\n" + plainProgress(0, 8) + "\n*** Aborted ***\n\n");
  // The close is the last command, so nothing was asked about entry 2.
  EXPECT_EQ(sent().back(), "EJCL");
  EXPECT_EQ(readFile(work / "1-0001.ej"), "earlier good copy");
  EXPECT_THAT(entries(work.str()), ElementsAre("1-0001.ej"));
}

// ---------------------------------------------------------------------------------------
// Printer file system

TEST_F(DownloadTest, FileSystemListAndFetch) {
  FilePrinter fs;
  fs.entries = {"day.txt;9;2026.03.14;10:00:00", "z.bin;123456789;2026.03.15;11:00:00"};
  serve(std::ref(fs));
  RunResult r = run({"-pkuv:", "-d", "/log"});
  EXPECT_EQ(r.status, 0);
  // The nine digits of z.bin overflow the eight columns and push the name one place to the right;
  // the size is not cut.
  EXPECT_EQ(r.out, "2026.03.14 10:00:00        9 day.txt\n2026.03.15 11:00:00 123456789 z.bin\n");
  r = run({"-pkuv:", "-d", "/empty"});
  EXPECT_EQ(r.status, 0);
  // With no entry before it, the code that ends the list is printed, yet the status stays 0. A
  // refused journal listing ends with 1.
  EXPECT_EQ(r.out, "Dirlist error: 321 (TFTP: NoMoreFile)\n");

  r = run({"-pkuv:", "-D", "/log/day.txt"});
  EXPECT_EQ(r.status, 1);
  // The name gains .gz without -z being given. Nine bytes in chunks of four give the offsets 0, 4
  // and 8, then the size 9, and unlike a journal the output ends without a newline.
  EXPECT_EQ(r.out, "Downloading: day.txt.gz\n       0\r       4\r       8\r       9\r");
  EXPECT_EQ(readFile(work / "day.txt.gz"), pattern(9));
  EXPECT_EQ(sent().back(), "FSCL");

  r = run({"-pkuv:", "-D", "/log/none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FSOP error: 311 (Napló file nyitási hiba)\n");
  // The open failed, so there is nothing to close and no FSCL follows.
  EXPECT_EQ(sent().back(), "FSOP=/log/none");
}

TEST_F(DownloadTest, FileSystemFetchRefusesNamesOutsideWorkingDirectoryOrWithControls) {
  // Control characters would reach the terminal raw in "Downloading: %s".
  const std::string cases[] = {"/log/..",        "/log/",     "..\\..\\x",  ".",
                               "day\x1b[2J.txt", "day\n.txt", "day\x7f.txt"};
  for (const auto& name : cases) {
    SCOPED_TRACE(::testing::PrintToString(name));
    FilePrinter fs;
    // The path asked for is harmless; what is judged is the name the printer sends back in its
    // answer, since the local file takes its name from there.
    fs.openAnswer = "FSOP=/log/day.txt;0;x;9;" + escape(name);
    serve(std::ref(fs));
    RunResult r = run({"-pkuv:", "-D", "/log/day.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "FSOP error: illegal file name\n");
    // The printer has opened its file by the time the name is refused, so the close still has to
    // follow.
    EXPECT_EQ(sent().back(), "FSCL");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.str()), {}), 0);
    printer.reset();
  }
}

}  // namespace
