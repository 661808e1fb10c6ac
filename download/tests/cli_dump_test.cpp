// The downloader's command line, and its memory dump against a scripted printer.
#include "download/tests/scripted.h"
#include "gmock/gmock.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace dltest;

namespace {

const char* const kUsage =
    "usage: download [options]\n\t-p COMx:\n\t-o filename\n\t-t memtype\t0:SRAM,*1:FLASH,2:"
    "EPROM,3:EEPROM\n\t-b baseAddress\n\t-e endAddress\n\t-s size\n\t-6 Base64 dumping\n\t-l\t"
    "list of ej directory\n\t-j first[..last]\tget journal file(s) (0-public key)\n\t-z\tej "
    "transfer in gzip format\n\t-L name\tlogging to file\n\t-d path\tdirectory list\n\t-D "
    "file\tdownload file\n";

// ---------------------------------------------------------------------------------------
// Command line

struct CliCase {
  std::vector<std::string> args;
  std::string out;
  int status;
  bool diagnostic;  // the option parser wrote to standard error
};

TEST_F(DownloadTest, CommandLineErrorsExitBeforeAnythingIsSent) {
  serve([](const std::string&) { return std::string("RC=0"); });
  const CliCase cases[] = {
      {{}, kUsage, 1, false},
      {{"-x"}, kUsage, 1, true},
      {{"-pkuv:", "-j"}, kUsage, 1, true},
      {{"-l"}, "Illegal port", 1, false},
      {{"-pkuv:", "-t", "4", "-l"}, "Invalid memtype (4)\n", 2, false},
      {{"-pkuv:", "-j", "1", "-t", "-1"}, "Invalid memtype (-1)\n", 2, false},
      {{"-plpt1", "-l"}, "port open error\n", 1, false},
      {{"-pkuv:" + (work / "no-such-socket").string(), "-l"}, "port open error\n", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(!r.err.empty(), c.diagnostic) << r.err;
  }
  EXPECT_EQ(printer->connections(), 0);
}

TEST(DownloadTool, BindsTheLinkLibraryThroughExactlyFourExports) {
  RunResult r =
      runProgram("/usr/bin/nm", {"-D", "--undefined-only", VAMOR_BIN_DIR "/download"}, {});
  std::vector<std::string> vamor;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    auto pos = line.find("vamor");
    if (pos != std::string::npos) vamor.push_back(line.substr(pos));
  }
  std::sort(vamor.begin(), vamor.end());
  EXPECT_THAT(vamor, ElementsAre("vamorClose", "vamorCommand", "vamorOpen", "vamorStartLogging"));
}

// ---------------------------------------------------------------------------------------
// Memory dump

TEST_F(DownloadTest, DumpPrintsExactProgressAndWritesEveryBlockAtItsAddress) {
  // The memory ends inside the fifth block, which comes short and is still whole.
  MemoryPrinter mem{pattern(0x130), "ok", true};
  serve(mem);
  RunResult r = run({"-pkuv:", "-t", "2", "-o", "img.bin"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // 0x130 bytes round up to five blocks; the fourth answer is shown, cut to sixty columns.
  std::string fourth = "DMP=2;C0;" + hexUpper(pattern(0x10000).substr(0xC0, 64));
  EXPECT_EQ(r.out, "Dumping eprom to: img.bin\nEnd address: 00000130\n" + fourth.substr(0, 60) +
                       "...\r\n");
  EXPECT_THAT(sent(), ElementsAre("DSP=1;1;Dumping;1", "DSP=2;1;eprom;0", "DMP=2;-1", "DMP=2;0",
                                  "DMP=2;64", "DMP=2;128", "DMP=2;192", "DMP=2;256"));
  EXPECT_EQ(readFile(work / "img.bin"), pattern(0x130));
}

TEST_F(DownloadTest, DumpRangeFollowsBaseEndAndSizeOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string endLine;
    std::vector<unsigned> blocks;
  };
  const Case cases[] = {
      {{}, "End address: 00000100\n", {0x0, 0x40, 0x80, 0xC0}},
      // A base leaves a zero-filled gap before the first block.
      {{"-b", "0x80"}, "End address: 00000100\n", {0x80, 0xC0}},
      // -s counts from the base given before it ...
      {{"-b", "0x80", "-s", "0x100"}, "End address: 00000180\n", {0x80, 0xC0, 0x100, 0x140}},
      // ... so before -b it is an end address of its own, here below the memory size.
      {{"-s", "0x100", "-b", "0x80"}, "End address: 00000100\n", {0x80, 0xC0}},
      // An end past the memory extends the dump, rounded up to whole blocks.
      {{"-e", "0x1A0"}, "End address: 000001a0\n", {0x0, 0x40, 0x80, 0xC0, 0x100, 0x140, 0x180}},
      {{"-e", "0x40"}, "End address: 00000100\n", {0x0, 0x40, 0x80, 0xC0}},
      {{"-b", "0200"}, "End address: 00000100\n", {0x80, 0xC0}},  // octal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    MemoryPrinter mem{pattern(0x100)};
    serve(mem);
    std::vector<std::string> args{"-pkuv:", "-t2", "out.bin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, StartsWith("Dumping eprom to: out.bin\n" + c.endLine));
    EXPECT_THAT(blockAddresses(sent()), ElementsAreArray(c.blocks));
    std::string image = readFile(work / "out.bin");
    unsigned first = c.blocks.front(), stop = c.blocks.back() + 64;
    EXPECT_EQ(image, std::string(first, '\0') + pattern(0x10000).substr(first, stop - first));
    printer.reset();
  }
}

TEST_F(DownloadTest, Base64DumpFallsBackToHexWhenRefusedOrUndecodable) {
  struct Case {
    std::string d64;
    std::vector<std::string> firstWords;  // words of the first block requests
  };
  const Case cases[] = {
      {"ok", {"D64"}},
      {"refused", {"D64", "DMP"}},
      // A printer that never sends decodable base64 must not hang the run.
      {"broken", {"D64", "D64", "D64", "DMP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d64);
    MemoryPrinter mem{pattern(0x100), c.d64};
    serve(mem);
    RunResult r = run({"-pkuv:", "-t", "2", "-6", "-o", "eprom.bin"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> words;
    for (const auto& cmd : sent())
      if (cmd != "DMP=2;-1" && !startsWith(cmd, "DSP")) words.push_back(cmd.substr(0, 3));
    std::vector<std::string> expected = c.firstWords;
    std::string rest = c.d64 == "ok" ? "D64" : "DMP";
    expected.insert(expected.end(), 3, rest);
    EXPECT_EQ(words, expected);
    EXPECT_EQ(readFile(work / "eprom.bin"), pattern(0x100));
    printer.reset();
  }
}

// Only a dump of every block of the range, each at the address asked for, replaces the
// image; any other end says why, exits 1 and leaves no temporary file.
TEST_F(DownloadTest, DumpThatMissesABlockKeepsEarlierImage) {
  struct Case {
    std::string what;
    std::vector<std::string> options;
    std::string command, answer;  // the printer's answer to command, replaced
    std::string out;              // after the "Dumping" line
    std::vector<unsigned> blocks;
  };
  const std::string endLine = "End address: 00000100\n";
  const std::string block40 = hexUpper(pattern(0x80).substr(0x40));
  const std::string fourth =
      ("DMP=2;C0;" + hexUpper(pattern(0x100).substr(0xC0))).substr(0, 60) + "...\r";
  const Case cases[] = {
      {"link lost",
       {},
       "DMP=2;128",
       "RC=-998",
       endLine + "DMP error: -998 (FiscalPrinter nincs megnyitva)\n\n",
       {0, 0x40, 0x80}},
      {"link lost on base64",
       {"-6"},
       "D64=2;64",
       "RC=-998",
       endLine + "D64 error: -998 (FiscalPrinter nincs megnyitva)\n\n",
       {0, 0x40}},
      {"refused block",
       {},
       "DMP=2;128",
       "RC=89",
       endLine + "DMP error: 89 (AddressError)\n\n",
       {0, 0x40, 0x80}},
      {"block without data",
       {},
       "DMP=2;64",
       "DMP=2;40",
       endLine + "DMP error: answer lacks field 3\n\n",
       {0, 0x40}},
      {"block of another address",
       {},
       "DMP=2;64",
       "DMP=2;0;" + block40,
       endLine + "DMP error: wrong address for block 00000040\n\n",
       {0, 0x40}},
      // 2^36 beyond the address asked for: a sparse file of 64 GiB if it were believed.
      {"block far beyond",
       {},
       "DMP=2;64",
       "DMP=2;1000000040;" + block40,
       endLine + "DMP error: wrong address for block 00000040\n\n",
       {0, 0x40}},
      {"short block",
       {},
       "DMP=2;64",
       "DMP=2;40;" + block40.substr(0, 64),
       endLine + "DMP error: short block at 00000040\n\n",
       {0, 0x40}},
      {"size without field", {}, "DMP=2;-1", "DMP", "DMP error: answer lacks field 2\n", {}},
      {"size query link lost", {}, "DMP=2;-1", "RC=-1", "DMP error: -1 (TimeOut)\n", {}},
      // Wrapped to no block at all once, an empty image.
      {"size FFFFFFFF",
       {},
       "DMP=2;-1",
       "DMP=2;FFFFFFFF",
       "End address: ffffffff\nDMP error: end address too large\n",
       {}},
      {"size past 32 bits",
       {},
       "DMP=2;-1",
       "DMP=2;1000000000",
       "End address: 1000000000\nDMP error: end address too large\n",
       {}},
      {"no size and no end",
       {},
       "DMP=2;-1",
       "RC=255",
       "End address: 00000000\nDMP error: nothing to dump\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPrinter mem{pattern(0x100), "ok", true};
    serve([&](const std::string& cmd) { return cmd == c.command ? c.answer : mem(cmd); });
    writeFile(work / "eprom.bin", "earlier image");
    std::vector<std::string> args{"-pkuv:", "-t", "2", "-o", "eprom.bin"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Dumping eprom to: eprom.bin\n" + c.out);
    EXPECT_THAT(blockAddresses(sent()), ElementsAreArray(c.blocks));
    EXPECT_EQ(readFile(work / "eprom.bin"), "earlier image");
    EXPECT_THAT(entries(work.str()), ElementsAre("eprom.bin"));
    printer.reset();
  }
}

// The image is complete once every byte from the base up to the memory's reported size has
// arrived at its address, whatever happens past it; only a gap below the size keeps the
// earlier image.
TEST_F(DownloadTest, DumpIsCompleteWhenEveryByteUpToTheSizeArrived) {
  struct Case {
    std::string what;
    size_t size;
    std::vector<std::string> options;
    std::string refused;  // a block command the printer refuses inside its memory, or ""
    int status;
    unsigned first, last;  // the first and last block asked for
  };
  const Case cases[] = {
      // 980 bytes: the last block is 20 bytes long and ends exactly at the size.
      {"980", 980, {}, "", 0, 0, 0x3C0},
      {"980, -e past the size", 980, {"-e", "0x800"}, "", 0, 0, 0x400},
      {"980, -b at the last block", 980, {"-b", "0x3C0"}, "", 0, 0x3C0, 0x3C0},
      {"980, -b near the end, -e past", 980, {"-b", "0x3B0", "-e", "0x500"}, "", 0, 0x3B0, 0x3F0},
      {"980, -6 and -e past the size", 980, {"-6", "-e", "0x440"}, "", 0, 0, 0x400},
      {"0x8000, -e past the size", 0x8000, {"-e", "0x8100"}, "", 0, 0, 0x8000},
      {"0x8000, -b near the end", 0x8000, {"-b", "0x7FF0"}, "", 0, 0x7FF0, 0x7FF0},
      {"0x8000, -b near the end, -e past",
       0x8000,
       {"-b", "0x7FC0", "-e", "0x9000"},
       "",
       0,
       0x7FC0,
       0x8000},
      // A gap below the size.
      {"980, refusal inside", 980, {}, "DMP=2;512", 1, 0, 0x200},
      {"980, last block refused", 980, {"-e", "0x800"}, "DMP=2;960", 1, 0, 0x3C0},
      {"0x8000, refusal inside", 0x8000, {"-e", "0x8100"}, "DMP=2;16384", 1, 0, 0x4000},
      {"0x8000, -b near the end, refused",
       0x8000,
       {"-b", "0x7FC0"},
       "DMP=2;32704",
       1,
       0x7FC0,
       0x7FC0},
      // Nothing at all arrived: a range wholly past the memory is no image either.
      {"980, range past the size", 980, {"-b", "0x400", "-e", "0x500"}, "", 1, 0x400, 0x400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPrinter mem{pattern(c.size, 3), "ok", true};
    serve([&](const std::string& cmd) { return cmd == c.refused ? "RC=89" : mem(cmd); });
    writeFile(work / "eprom.bin", "earlier image");
    std::vector<std::string> args{"-pkuv:", "-t", "2", "-o", "eprom.bin"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = run(args);
    EXPECT_EQ(r.status, c.status) << r.out;
    std::vector<unsigned> blocks = blockAddresses(sent());
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front(), c.first);
    EXPECT_EQ(blocks.back(), c.last);
    unsigned base = c.first;
    if (c.status == 0) {
      // A refusal past the memory's end is no error.
      EXPECT_THAT(r.out, ::testing::Not(HasSubstr("error")));
      EXPECT_THAT(r.out, ::testing::EndsWith("\n"));
      EXPECT_EQ(readFile(work / "eprom.bin"), std::string(base, '\0') + mem.memory.substr(base));
    } else {
      EXPECT_THAT(r.out, ::testing::EndsWith("DMP error: 89 (AddressError)\n\n"));
      EXPECT_EQ(readFile(work / "eprom.bin"), "earlier image");
    }
    EXPECT_THAT(entries(work.str()), ElementsAre("eprom.bin"));
    printer.reset();
  }
}

TEST_F(DownloadTest, UncreatableImageExitsThree) {
  serve(MemoryPrinter{pattern(0x100)});
  RunResult r = run({"-pkuv:", "-t", "2", "-o", "no-such-dir/eprom.bin"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("no-such-dir/eprom.bin: "));
  EXPECT_TRUE(sent().empty());
}

TEST_F(DownloadTest, EscAbortsDumpAndKeepsEarlierImage) {
  Pty pty;
  MemoryPrinter mem{pattern(0x100)};
  // The key is pressed while the printer is answering the second block.
  serve([&](const std::string& cmd) {
    if (cmd == "DMP=2;64") pty.press(27);
    return mem(cmd);
  });
  writeFile(work / "eprom.bin", "earlier image");
  RunResult r = run({"-pkuv:", "-t", "2", "-o", "eprom.bin"}, pty.slave);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Dumping eprom to: eprom.bin\nEnd address: 00000100\n\n*** Aborted ***\n");
  EXPECT_EQ(blockAddresses(sent()), (std::vector<unsigned>{0, 0x40}));
  EXPECT_EQ(readFile(work / "eprom.bin"), "earlier image");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.str()), {}), 1);
  // The terminal is given back as it was found.
  termios t;
  tcgetattr(pty.slave, &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
}

}  // namespace
