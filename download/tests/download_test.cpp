// The downloader run as a process against a scripted printer on the pipe socket: every
// answer is chosen by the test, so refusals, damaged chunks and hostile names are exact.
#include "download.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "base64.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "helpers.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Compared byte for byte with the tool's standard output, tabs included, so a change to the help
// text has to be made here as well.
const char* const kUsage =
    "usage: download [options]\n\t-p COMx:\n\t-o filename\n\t-t memtype\t0:SRAM,*1:FLASH,2:"
    "EPROM,3:EEPROM\n\t-b baseAddress\n\t-e endAddress\n\t-s size\n\t-6 Base64 dumping\n\t-l\t"
    "list of ej directory\n\t-j first[..last]\tget journal file(s) (0-public key)\n\t-z\tej "
    "transfer in gzip format\n\t-L name\tlogging to file\n\t-d path\tdirectory list\n\t-D "
    "file\tdownload file\n";

// Field escaping as the printer applies it to values.
std::string escape(const std::string& s) {
  // Bytes are taken as unsigned char so that those from 0x80 up do not turn negative and pass for
  // control characters. They go through unchanged, as does 0x7F; "a;b" becomes "a\x3Bb". The
  // backslash is escaped too, otherwise a value holding the text "\x3B" could not be told from an
  // escaped semicolon.
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == ';' || c == '=' || c == '\\') {
      // Room for exactly a backslash, an x, two hex digits and the terminator.
      char buf[5];
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Encodes into a buffer with spare room for the rounding and then cuts it to the length the
// encoder returns: 64 bytes get 64 * 4 / 3 + 8 = 93 characters, where the text needs at most 88.
// The flag must suit the command being answered: D64 blocks are built with true, EJRZ and FSRD
// chunks with false.
std::string base64(const std::string& bytes, bool vamorAlphabet) {
  std::string out(bytes.size() * 4 / 3 + 8, '\0');
  auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  int n = vamorAlphabet ? b64encVamor(src, bytes.size(), out.data(), out.size())
                        : b64enc(src, bytes.size(), out.data(), out.size());
  out.resize(static_cast<size_t>(n));
  return out;
}

// Test data whose value depends on the index alone, so pattern(0x100) equals the first 0x100 bytes
// of pattern(0x10000); the dump tests compare slices of one with the other. Byte 0 is 7, byte 1 is
// 38. The i / 256 term shifts each page, making byte 256 an 8 instead of another 7, so a block
// written at the wrong page shows up.
std::string pattern(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed + i / 256) & 0xFF);
  return s;
}

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned. An empty p matches any string.
bool startsWith(const std::string& s, const std::string& p) {
  return s.rfind(p, 0) == 0;
}

// The names in dir, sorted.
std::vector<std::string> entries(const std::string& dir) {
  // Names with a leading dot are listed too, so a forgotten temporary file makes a comparison with
  // the expected names fail. The iteration order is unspecified, hence the sort.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Reads the decimal number after the first "=", which cmd must contain: "EJLS=5" gives 5. Text
// that is no number gives 0, as atoi does.
int intAfter(const std::string& cmd) {
  return atoi(cmd.c_str() + cmd.find('=') + 1);
}

// Each test gets a fresh socket directory and a fresh working directory. serve() puts a printer on
// the socket, run() starts the tool with VAMOR_PIPE_DIR pointing there, and sent() tells what the
// tool asked. The printer is declared last so that it is destroyed first, while the directory
// holding its socket still exists.
class DownloadTest : public ::testing::Test {
 protected:
  TempDir pipeDir;
  TempDir work;
  // Empty until serve() is called and again after reset(). Loops reset it at the end of a round
  // because many handlers refer to variables of that round.
  std::optional<ScriptedPrinter> printer;

  // A second call destroys the earlier printer before the new one takes the same socket path.
  // Handlers that keep state are passed with std::ref, so the test and the printer work on one
  // object and a hook set later takes effect without serving again.
  void serve(ScriptedPrinter::Handler h) { printer.emplace(pipeDir / "vamor", std::move(h)); }
  // Relative names in args end up in the work directory. The default of -1 gives the tool no
  // terminal; the ESC tests pass the slave side of a Pty instead.
  RunResult run(const std::vector<std::string>& args, int stdinFd = -1) {
    return runDownload(args, {work.str(), {"VAMOR_PIPE_DIR=" + pipeDir.str()}, stdinFd});
  }
  // Needs a printer in place, so it must be called before printer.reset(). Commands of several
  // runs against one printer add up, which is why tests with more than one run look at
  // sent().back().
  std::vector<std::string> sent() const { return printer->commands(); }
};

// ---------------------------------------------------------------------------------------
// Command line

struct CliCase {
  std::vector<std::string> args;
  std::string out;
  // A bad memory type gives 2; usage and port errors give 1.
  int status;
  bool diagnostic;  // the option parser wrote to standard error
};

// A working printer is served throughout, so a case cannot fail merely for lack of one. The memory
// type cases name a port that would open, and the zero connections at the end show that the type
// is checked before the port is opened.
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
    // Whether something was written is compared, not the wording.
    EXPECT_EQ(!r.err.empty(), c.diagnostic) << r.err;
  }
  // The printer lives through the whole loop, so this one count covers all the cases together.
  EXPECT_EQ(printer->connections(), 0);
}

// Lists the dynamic symbols the binary leaves for a shared library to supply and keeps the part of
// each line from "vamor" on. A further import from the library, or a missing one, breaks the exact
// list; so does a C++ mangled name, whose suffix stays in the text.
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

// A printer memory of the given size that answers any address below 64 KiB, or with
// endsAtSize only those below its size, the last block cut at the size.
struct MemoryPrinter {
  // Its size answers the size query. Its bytes are served only with endsAtSize; otherwise blocks
  // come from pattern(), so a test should fill this with pattern() of the default seed for both
  // modes to agree.
  std::string memory;
  std::string d64 = "ok";  // "ok", "refused" or "broken"
  bool endsAtSize = false;
  std::string operator()(const std::string& cmd) const {
    if (startsWith(cmd, "DSP=")) return "DSP";
    // Must come before the general block request, which the same text would match: -1 turned into
    // an unsigned address lies far outside the pattern, and substr would throw.
    if (cmd == "DMP=2;-1") {
      char buf[32];
      snprintf(buf, sizeof buf, "DMP=2;%X", static_cast<unsigned>(memory.size()));
      return buf;
    }
    bool b64 = startsWith(cmd, "D64=2;");
    // Only memory type 2 exists here, so tests have to pass -t 2.
    if (!b64 && !startsWith(cmd, "DMP=2;")) return "RC=255";
    if (b64 && d64 == "refused") return "RC=255";
    // Requests carry the address in decimal and answers carry it in hex: "DMP=2;64" is answered
    // with "DMP=2;40;" and the data. Both command words have three letters, so the number starts
    // at position 6 either way.
    unsigned addr = static_cast<unsigned>(atoi(cmd.c_str() + 6));
    // Has to precede the substr on memory below, which throws for an address beyond the size.
    if (endsAtSize && addr >= memory.size()) return "RC=89";
    std::string block = pattern(0x10000).substr(addr, 64);
    // substr cuts at the end by itself: with 0x130 bytes of memory the block at 0x100 has 0x30
    // bytes instead of 64.
    if (endsAtSize) block = memory.substr(addr, 64);
    char head[32];
    snprintf(head, sizeof head, "%s=2;%X;", b64 ? "D64" : "DMP", addr);
    // Only the base64 form is damaged. The hex form of the same block stays good, so the fallback
    // can finish the dump.
    if (b64 && d64 == "broken") return head + std::string("AB!D");
    return head + (b64 ? base64(block, true) : hexUpper(block));
  }
};

// The addresses of the block requests in the order sent, hex and base64 alike, without the size
// query. A block asked for twice appears twice, so comparing the list also rules out silent
// retries.
std::vector<unsigned> blockAddresses(const std::vector<std::string>& cmds) {
  std::vector<unsigned> out;
  for (const auto& c : cmds)
    if ((startsWith(c, "DMP=2;") || startsWith(c, "D64=2;")) && c != "DMP=2;-1")
      out.push_back(static_cast<unsigned>(atoi(c.c_str() + 6)));
  return out;
}

TEST_F(DownloadTest, DumpPrintsExactProgressAndWritesEveryBlockAtItsAddress) {
  // The memory ends inside the fifth block, which comes short and is still whole.
  MemoryPrinter mem{pattern(0x130), "ok", true};
  serve(mem);
  RunResult r = run({"-pkuv:", "-t", "2", "-o", "img.bin"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // 0x130 bytes round up to five blocks; the fourth answer is shown, cut to sixty columns.
  std::string fourth = "DMP=2;C0;" + hexUpper(pattern(0x10000).substr(0xC0, 64));
  // Sixty columns hold the nine characters of "DMP=2;C0;" and 51 hex digits. The fifth block
  // leaves no progress text of its own.
  EXPECT_EQ(r.out, "Dumping eprom to: img.bin\nEnd address: 00000130\n" + fourth.substr(0, 60) +
                       "...\r\n");
  // The two display commands and the size query come first, then the addresses in steps of 64.
  // 0x130 is 304, so 256 is the last address below the end.
  EXPECT_THAT(sent(), ElementsAre("DSP=1;1;Dumping;1", "DSP=2;1;eprom;0", "DMP=2;-1", "DMP=2;0",
                                  "DMP=2;64", "DMP=2;128", "DMP=2;192", "DMP=2;256"));
  // The image ends with the memory at 0x130, not at the next block boundary 0x140.
  EXPECT_EQ(readFile(work / "img.bin"), pattern(0x130));
}

TEST_F(DownloadTest, DumpRangeFollowsBaseEndAndSizeOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string endLine;
    // The addresses expected, in order. The expected image is derived from the first and last of
    // them, so the list must not be empty.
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
    // endsAtSize stays off, so the printer also answers beyond 0x100; the case with -e 0x1A0 needs
    // that.
    MemoryPrinter mem{pattern(0x100)};
    serve(mem);
    // The file is named without -o, the type is joined to its option, and the case's options
    // follow the bare name, so these spellings are covered as well.
    std::vector<std::string> args{"-pkuv:", "-t2", "out.bin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, StartsWith("Dumping eprom to: out.bin\n" + c.endLine));
    EXPECT_THAT(blockAddresses(sent()), ElementsAreArray(c.blocks));
    std::string image = readFile(work / "out.bin");
    // The image reaches from 0 to the end of the last block. With -e 0x1A0 the last block is
    // 0x180, so stop is 0x1C0 and the file has 448 bytes; with -b 0x80 the first 128 bytes are
    // zeros.
    unsigned first = c.blocks.front(), stop = c.blocks.back() + 64;
    EXPECT_EQ(image, std::string(first, '\0') + pattern(0x10000).substr(first, stop - first));
    printer.reset();
  }
}

// A refused D64 request makes the tool switch to hex at once, while an answer that cannot be
// decoded is asked for three times first. After the switch the remaining blocks are asked for in
// hex straight away, and the image is complete in all three cases.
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
    // Keeps the block requests only; the size query is a DMP command too and would otherwise count
    // as a fallback.
    for (const auto& cmd : sent())
      if (cmd != "DMP=2;-1" && !startsWith(cmd, "DSP")) words.push_back(cmd.substr(0, 3));
    std::vector<std::string> expected = c.firstWords;
    std::string rest = c.d64 == "ok" ? "D64" : "DMP";
    // 0x100 bytes are four blocks. firstWords covers the first and one request each the other
    // three, so "broken" expects three D64 followed by four DMP.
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
    // Block requests up to and including the one that fails. On base64 with the link lost, 0x40
    // appears once: a lost link is not retried and does not lead to the hex fallback.
    std::vector<unsigned> blocks;
  };
  const std::string endLine = "End address: 00000100\n";
  // The 128 hex digits of the bytes 0x40 to 0x7F, the right data for the second block. The
  // wrong-address cases send it under another address, so only the address can give them away.
  const std::string block40 = hexUpper(pattern(0x80).substr(0x40));
  // The progress text of the fourth block ends in a carriage return here, because the error
  // follows before a newline is printed.
  const std::string fourth =
      ("DMP=2;C0;" + hexUpper(pattern(0x100).substr(0xC0))).substr(0, 60) + "...\r";
  // A size query refused with RC=255 is not an error in itself: the end stays 0 and the dump fails
  // for having nothing to do. A lost link or an answer without the size stops the run before the
  // "End address" line. A short block is an error when the range goes on behind it, unlike the
  // short last block of a memory that ends there.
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
      {"end past the memory",
       {"-e", "0x140"},
       "",
       "",
       "End address: 00000140\n" + fourth + "DMP error: 89 (AddressError)\n\n",
       {0, 0x40, 0x80, 0xC0, 0x100}},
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
    // With endsAtSize the printer refuses addresses from 0x100 on, which the case "end past the
    // memory" relies on.
    MemoryPrinter mem{pattern(0x100), "ok", true};
    // Replaces the answer to one command and leaves the others to the memory. An empty command
    // matches nothing, so that case runs against the undisturbed printer.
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

// The missing directory is noticed before the first command, so the printer sees nothing and the
// "Dumping" line is not printed.
TEST_F(DownloadTest, UncreatableImageExitsThree) {
  serve(MemoryPrinter{pattern(0x100)});
  RunResult r = run({"-pkuv:", "-t", "2", "-o", "no-such-dir/eprom.bin"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("no-such-dir/eprom.bin: "));
  EXPECT_TRUE(sent().empty());
}

// A real pseudo-terminal on standard input, so ESC reaches the program as a key press.
struct Pty {
  // The test types on the master side; the slave side becomes the tool's standard input. Both stay
  // open until the object goes, so it has to outlive the run and any look at the terminal
  // settings.
  int master = -1, slave = -1;
  Pty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("pty");
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  // Returns once the key can be read, so the program sees it at its next poll however
  // busy the machine is.
  void press(char c) {
    (void)!write(master, &c, 1);
    // A terminal in line mode reports no input until a whole line has been typed, so this returns
    // early only once the tool has switched to single keys. The ten seconds keep a test from
    // hanging when it has not.
    pollfd p{slave, POLLIN, 0};
    poll(&p, 1, 10000);
  }
};

TEST_F(DownloadTest, EscAbortsDumpAndKeepsEarlierImage) {
  Pty pty;
  MemoryPrinter mem{pattern(0x100)};
  // The key is pressed while the printer is answering the second block.
  serve([&](const std::string& cmd) {
    // Address 64 is 0x40. The key is waiting before the answer leaves, so the tool gets this block
    // and must stop before asking for 0x80.
    if (cmd == "DMP=2;64") pty.press(27);
    return mem(cmd);
  });
  writeFile(work / "eprom.bin", "earlier image");
  RunResult r = run({"-pkuv:", "-t", "2", "-o", "eprom.bin"}, pty.slave);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Dumping eprom to: eprom.bin\nEnd address: 00000100\n\n*** Aborted ***\n");
  EXPECT_EQ(blockAddresses(sent()), (std::vector<unsigned>{0, 0x40}));
  EXPECT_EQ(readFile(work / "eprom.bin"), "earlier image");
  // The image is the only entry; a temporary file left behind would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.str()), {}), 1);
  // The terminal is given back as it was found.
  termios t;
  // The test's own slave descriptor still reaches the terminal after the tool has exited. Line
  // mode and echo are on in a new pseudo-terminal, so finding them on means that the tool undid
  // its change.
  tcgetattr(pty.slave, &t);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
}

// ---------------------------------------------------------------------------------------
// Journal directory and journal files

struct JournalFile {
  std::string name;
  std::string content;
  // Tests that give a name and content only get this date and time; the time stamp test spells out
  // the same moment in numbers.
  std::string date = "2026.03.14";
  std::string time = "09:26:53";
};

// A printer journal; the hooks let a test change single answers.
struct JournalPrinter {
  // Keyed by entry number. The numbers may have gaps, and the map's order lets EJLS find the
  // following entry.
  std::map<int, JournalFile> files;
  // Content bytes per read answer, counted before escaping or base64.
  size_t chunk = 700;
  // Asked first for each command. A returned string is the answer and leaves the state below
  // untouched; nullopt lets the command take its normal course.
  std::function<std::optional<std::string>(const std::string&)> hook;

  // The number of the open file, or -1 when none is open. It outlives a run of the tool, as the
  // object does.
  int current = -1;
  size_t offset = 0;
  // Set by the opening command, and decides how chunks are encoded whichever read command is used.
  bool compressed = false;

  // Opening a file with EJOP or EJOZ sets current and offset, each read advances the offset, and
  // EJCL or EJCZ closes. Because answers depend on earlier commands, the object must be served by
  // reference if the test wants to change it afterwards.
  std::string operator()(const std::string& cmd) {
    if (hook)
      if (auto a = hook(cmd)) return *a;
    if (startsWith(cmd, "EJLS=")) {
      int i = intAfter(cmd);
      // Finds the first entry numbered i or higher, so a listing that starts at 0 works when the
      // files start at 1.
      auto it = files.upper_bound(i - 1);
      if (it == files.end()) return "RC=321";
      auto next = std::next(it);
      const JournalFile& f = it->second;
      return "EJLS=" + std::to_string(i) + ";" +
             std::to_string(next == files.end() ? -1 : next->first) + ";" + escape(f.name) + ";" +
             std::to_string(f.content.size()) + ";" + f.date + ";" + f.time;
    }
    if (startsWith(cmd, "EJFS=")) {
      // Unlike the listing this wants the exact number, so a gap is answered with RC=1 and the
      // tool can skip it.
      auto it = files.find(intAfter(cmd));
      if (it == files.end()) return "RC=1";
      return "EJFS=" + std::to_string(it->first) + ";" + std::to_string(it->second.content.size()) +
             ";" + escape(it->second.name) + ";" + it->second.date + ";" + it->second.time;
    }
    if (startsWith(cmd, "EJOP=") || startsWith(cmd, "EJOZ=")) {
      auto it = files.find(intAfter(cmd));
      if (it == files.end()) return "RC=311";
      current = it->first;
      offset = 0;
      compressed = cmd[3] == 'Z';
      // Field 4 is the size and field 5 the name. The tool forms its local file name from field 5,
      // which is the one the hostile-name tests tamper with.
      return cmd.substr(0, 4) + "=" + std::to_string(current) + ";0;x;" +
             std::to_string(it->second.content.size()) + ";" + escape(it->second.name);
    }
    if (cmd == "EJRD" || cmd == "EJRZ") {
      if (current < 0) return "RC=312";
      const std::string& c = files[current].content;
      // The offset grows by what was handed out, so it stops at the size, where substr gives an
      // empty string. That last answer has count 0 and no data field and tells the tool the file
      // is complete: 2100 bytes in chunks of 700 end with "EJRD=2100;0".
      std::string part = c.substr(offset, chunk);
      std::string a = cmd + "=" + std::to_string(offset) + ";" + std::to_string(part.size());
      if (!part.empty()) a += ";" + (compressed ? base64(part, false) : escape(part));
      offset += part.size();
      return a;
    }
    if (cmd == "EJCL" || cmd == "EJCZ") {
      current = -1;
      return "RC=0";
    }
    return "RC=255";
  }
};

// Rebuilds the tool's progress line: one "=" for each full two percent in a bar of fifty columns.
// 700 of 2100 is 33.33 percent and gives 16 of them. An empty file counts as 100 percent. The
// offset must not exceed the total, or the padding length would go negative.
std::string plainProgress(long offset, long total) {
  double percent = total ? offset * 100.0 / total : 100.0;
  int bar = static_cast<int>(percent / 2);
  char buf[128];
  snprintf(buf, sizeof buf, "%8ld %6.2f%% [%s%s]\r", offset, percent,
           std::string(static_cast<size_t>(bar), '=').c_str(),
           std::string(static_cast<size_t>(50 - bar), ' ').c_str());
  return buf;
}

TEST_F(DownloadTest, DirectoryListPrintsEveryEntryUntilNegativeIndex) {
  JournalPrinter ej;
  ej.files[0] = {"12345678-0000.ej", "key", "2026.01.02", "03:04:05"};
  ej.files[1] = {"12345678-0001.ej", pattern(123456), "2026.03.14", "09:26:53"};
  // Served by reference: the hooks set further down reach the same printer. They are changed
  // between runs, when no tool is asking.
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-l"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "2026.01.02 03:04:05        3 12345678-0000.ej\n"
            "2026.03.14 09:26:53   123456 12345678-0001.ej\n");

  // A refused listing ends with status 1; an answer without the next index is an error too.
  ej.hook = [](const std::string& cmd) -> std::optional<std::string> {
    if (cmd == "EJLS=1") return "RC=-997";
    return std::nullopt;
  };
  r = run({"-pkuv:", "-l"});
  EXPECT_EQ(r.status, 1);
  // The entry received before the refusal stays printed, and the error line follows it.
  EXPECT_EQ(r.out,
            "2026.01.02 03:04:05        3 12345678-0000.ej\nDirlist error: -997 (Access denied)\n");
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
  // The extension given with -L is replaced by a three-digit number; only its range is checked
  // here.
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
  // Runs through 1 to 255 again and again, so zero does not occur. 2100 bytes make three chunks of
  // 700.
  for (int i = 0; i < 2100; ++i) content += static_cast<char>(1 + i % 255);
  ej.files[1] = {"12345678-0001.ej", content};
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-j", "0001"});
  // A -j run ends with 1 even when the file has arrived whole, so the status does not tell success
  // from failure; the output and the file do.
  EXPECT_EQ(r.status, 1);
  // Each progress line shows the offset of the answer just read. The empty answer at the end
  // brings the one for 2100, so three chunks give four lines.
  EXPECT_EQ(r.out, "current file: 12345678-0001.ej\n" + plainProgress(0, 2100) +
                       plainProgress(700, 2100) + plainProgress(1400, 2100) +
                       plainProgress(2100, 2100) + "\n");
  // Stamps first: reading the file may move its access time.
  struct stat st;
  ASSERT_EQ(stat((work / "12345678-0001.ej").c_str(), &st), 0);
  tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026.
  local.tm_year = 126, local.tm_mon = 2, local.tm_mday = 14;
  // With -1 mktime works out for itself whether summer time applies. The printer's date is taken
  // as local time, so the test holds in whatever zone it runs.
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
  ej.files[3] = {"12345678-0003.ej", pattern(2 * 1024 + 5)};
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-z", "-j", "3"});
  EXPECT_EQ(r.status, 1);
  // Compressed transfers print the bare offset, with no percentage or bar: 0, 1024, 2048 and, with
  // the empty last answer, 2053.
  EXPECT_EQ(r.out, "current file: 12345678-0003.ej.gz\n       0\r    1024\r    2048\r    2053\r\n");
  // The content is no real gzip data. The tool adds ".gz" to the name and stores the bytes as they
  // come.
  EXPECT_EQ(readFile(work / "12345678-0003.ej.gz"), pattern(2 * 1024 + 5));
  EXPECT_EQ(sent().back(), "EJCZ");
}

// RC=1 for a number means there is no such entry and the range goes on without a word, as for 2
// and 4. A negative code means that the link is gone, so entry 7 is not asked for although the
// printer has it.
TEST_F(DownloadTest, JournalRangeSkipsMissingNumbersAndStopsOnLinkLoss) {
  JournalPrinter ej;
  ej.files[3] = {"1-0003.ej", "three"};
  ej.files[5] = {"1-0005.ej", "five"};
  ej.files[7] = {"1-0007.ej", "seven"};
  ej.hook = [](const std::string& cmd) -> std::optional<std::string> {
    if (cmd == "EJFS=6") return "RC=-998";  // as the gateway reports a lost printer
    return std::nullopt;
  };
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-j", "2..9"});
  EXPECT_EQ(r.status, 1);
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

TEST_F(DownloadTest, HostileOrMissingNamesAreRefusedAndFileStillClosed) {
  const std::string tooLong(77, 'n');  // 77 + ".gz" is one over the limit
  struct Case {
    std::string openAnswer;
    bool gzip;
    std::string error;
  };
  // A missing field and an empty one are told apart: after "5;" nothing follows and field 5 is
  // lacking, while "5;;" holds an empty name, which is refused as illegal. The overlong name is no
  // journal name either, yet it is reported for its length, so that check comes first.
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
    // The refused file does not end the range; the second one is still fetched.
    EXPECT_THAT(r.out, StartsWith(c.error + "current file: 1-0002.ej"));
    std::vector<std::string> cmds = sent();
    const char* close = c.gzip ? "EJCZ" : "EJCL";
    // One close for the refused file and one for the second.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), close), 2);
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
  // The first read brings "abcd" at offset 0, so the next chunk has to start at 4. 1025 bytes are
  // one more than the 1024 accepted in a chunk. The endless cases take 51 reads: the one with data
  // and then fifty status answers.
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
      // The count comes second in the condition, so only read commands advance it. The first read
      // falls through to the journal, which gives the tool half of the file to throw away.
      if ((cmd == "EJRD" || cmd == "EJRZ") && ++reads >= 2) return c.laterAnswer;
      return std::nullopt;
    };
    serve(std::ref(ej));
    std::string name = c.gzip ? "1-0001.ej.gz" : "1-0001.ej";
    writeFile(work / name, "earlier good copy");
    std::vector<std::string> args{"-pkuv:", "-j", "1"};
    if (c.gzip) args.push_back("-z");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    // Only offset 0 is shown: the bad answer is rejected before it gets a progress line.
    std::string first = c.gzip ? "       0\r" : plainProgress(0, 8);
    EXPECT_EQ(r.out, "current file: " + name + "\n" + first + c.message + "\n");
    std::vector<std::string> cmds = sent();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), c.gzip ? "EJRZ" : "EJRD"), c.reads);
    EXPECT_EQ(cmds.back(), c.gzip ? "EJCZ" : "EJCL");
    // The half that arrived is dropped, with its temporary file.
    EXPECT_EQ(readFile(work / name), "earlier good copy");
    EXPECT_THAT(entries(work.str()), ElementsAre(name));
    std::filesystem::remove(work / name);
    printer.reset();
  }
}

// Unlike a damaged chunk, which ends the one file, a lost link ends the whole range.
TEST_F(DownloadTest, LinkLostMidFileKeepsEarlierCopyAndEndsTheRange) {
  JournalPrinter ej;
  ej.chunk = 4;
  ej.files[1] = {"1-0001.ej", "abcdefgh"};
  ej.files[2] = {"1-0002.ej", "two"};
  int reads = 0;
  ej.hook = [&](const std::string& cmd) -> std::optional<std::string> {
    if (cmd == "EJRD" && ++reads == 2) return "RC=-998";
    return std::nullopt;
  };
  serve(std::ref(ej));
  writeFile(work / "1-0001.ej", "earlier good copy");
  RunResult r = run({"-pkuv:", "-j", "1..2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "current file: 1-0001.ej\n" + plainProgress(0, 8) +
                       "EJRD error: -998 (FiscalPrinter nincs megnyitva)\n\n");
  // The close is still offered; nothing is asked of the printer after it.
  EXPECT_EQ(sent().back(), "EJCL");
  // Entry 2 exists and would be next, so its absence from the commands shows that the range was
  // given up.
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
    if (cmd == "EJRD" && ++reads == 2) return "RC=63";  // a warning: accepted, no data
    return std::nullopt;
  };
  serve(std::ref(ej));
  // The hook answers without advancing the journal's offset, so the repeated read gets the chunk
  // at 4 that was due and nothing is lost or doubled.
  RunResult r = run({"-pkuv:", "-j", "1"});
  EXPECT_EQ(readFile(work / "1-0001.ej"), "abcdefgh");
  EXPECT_EQ(r.out, "current file: 1-0001.ej\n" + plainProgress(0, 8) + plainProgress(4, 8) +
                       plainProgress(8, 8) + "\n");

  // As the first answer of a file there is no transfer to wait for: the file ends, and
  // with no data at all the copy from the run above stays.
  reads = 0;
  ej.hook = [&](const std::string& cmd) -> std::optional<std::string> {
    if (cmd == "EJRD" && ++reads == 1) return "RC=0";
    return std::nullopt;
  };
  r = run({"-pkuv:", "-j", "1"});
  // Not even a progress line for offset 0 appears, since no data answer arrived.
  EXPECT_EQ(r.out, "current file: 1-0001.ej\n\n");
  EXPECT_EQ(readFile(work / "1-0001.ej"), "abcdefgh");
  EXPECT_THAT(entries(work.str()), ElementsAre("1-0001.ej"));
}

TEST_F(DownloadTest, UncreatableLocalFileStillClosesPrinterFile) {
  JournalPrinter ej;
  ej.files[1] = {"1-0001.ej", "one"};
  ej.files[2] = {"1-0002.ej", "two"};
  serve(std::ref(ej));
  // A directory at the target's name makes the local file impossible to create, whatever rights
  // the tests run with.
  std::filesystem::create_directory(work / "1-0001.ej");
  RunResult r = run({"-pkuv:", "-j", "1..2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("1-0001.ej: "));
  EXPECT_THAT(r.out, StartsWith("current file: 1-0001.ej\ncurrent file: 1-0002.ej\n"));
  std::vector<std::string> cmds = sent();
  // The tool has opened the printer's file before it finds that it cannot write, so it owes a
  // close for both entries.
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "EJCL"), 2);
  EXPECT_EQ(readFile(work / "1-0002.ej"), "two");
}

TEST_F(DownloadTest, EscFinishesCurrentJournalFileAndSkipsTheRest) {
  Pty pty;
  JournalPrinter ej;
  ej.chunk = 4;
  ej.files[1] = {"1-0001.ej", "abcdefgh"};
  ej.files[2] = {"1-0002.ej", "two"};
  ej.hook = [&](const std::string& cmd) -> std::optional<std::string> {
    if (cmd == "EJRD") pty.press('q'), pty.press(27);  // other keys are ignored
    return std::nullopt;
  };
  serve(std::ref(ej));
  writeFile(work / "1-0001.ej", "earlier good copy");
  // The keys are pressed during the first read. The tool stops after that chunk, closes the
  // printer's file, drops the partial one and does not begin entry 2.
  RunResult r = run({"-pkuv:", "-j", "1..2"}, pty.slave);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "current file: 1-0001.ej\n" + plainProgress(0, 8) + "\n*** Aborted ***\n\n");
  EXPECT_EQ(sent().back(), "EJCL");
  EXPECT_EQ(readFile(work / "1-0001.ej"), "earlier good copy");
  EXPECT_THAT(entries(work.str()), ElementsAre("1-0001.ej"));
}

// ---------------------------------------------------------------------------------------
// Printer file system

struct FilePrinter {
  std::vector<std::string> entries;  // "name;size;date;time"
  // The tool names its local file after field 5 of this answer, not after its own argument: the
  // last part of the path with ".gz" added.
  std::string openAnswer = "FSOP=/log/day.txt;0;x;9;/log/day.txt";
  std::string content = pattern(9);
  // Position in the listing, set back by "FSLS=" with a path and advanced by each entry handed
  // out.
  size_t listed = 0;
  size_t offset = 0;
  std::string operator()(const std::string& cmd) {
    // A path starts the listing anew, and control then falls into the next test, which hands out
    // the first entry. A bare "FSLS" asks for the next one. An unknown directory gets the same
    // RC=321 as the end of a list.
    if (startsWith(cmd, "FSLS=")) {
      listed = 0;
      if (cmd != "FSLS=/log") return "RC=321";
    }
    if (startsWith(cmd, "FSLS"))
      return listed < entries.size() ? "FSLS=" + entries[listed++] : "RC=321";
    if (startsWith(cmd, "FSOP=")) {
      offset = 0;
      return cmd == "FSOP=/log/day.txt" ? openAnswer : "RC=311";
    }
    if (cmd == "FSRD") {
      // Chunks of four bytes, in base64, so nine bytes arrive at offsets 0, 4 and 8, followed by
      // an empty answer at 9.
      std::string part = content.substr(offset, 4);
      std::string a = "FSRD=" + std::to_string(offset) + ";" + std::to_string(part.size());
      if (!part.empty()) a += ";" + base64(part, false);
      offset += part.size();
      return a;
    }
    return cmd == "FSCL" ? "RC=0" : "RC=255";
  }
};

TEST_F(DownloadTest, FileSystemListAndFetch) {
  FilePrinter fs;
  fs.entries = {"day.txt;9;2026.03.14;10:00:00", "z.bin;123456789;2026.03.15;11:00:00"};
  serve(std::ref(fs));
  RunResult r = run({"-pkuv:", "-d", "/log"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "2026.03.14 10:00:00        9 day.txt\n2026.03.15 11:00:00 123456789 z.bin\n");
  r = run({"-pkuv:", "-d", "/empty"});
  // RC=321 before the first entry is an empty directory: the line is printed, but the status is 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Dirlist error: 321 (TFTP: NoMoreFile)\n");

  r = run({"-pkuv:", "-D", "/log/day.txt"});
  // As with -j, the status is 1 although the file arrived whole.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Downloading: day.txt.gz\n       0\r       4\r       8\r       9\r");
  EXPECT_EQ(readFile(work / "day.txt.gz"), pattern(9));
  EXPECT_EQ(sent().back(), "FSCL");

  r = run({"-pkuv:", "-D", "/log/none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FSOP error: 311 (Napló file nyitási hiba)\n");
  // A refused open is not followed by FSCL, because there is no file to close.
  EXPECT_EQ(sent().back(), "FSOP=/log/none");
}

TEST_F(DownloadTest, FileSystemFetchRefusesNamesOutsideWorkingDirectoryOrWithControls) {
  // Control characters would reach the terminal raw in "Downloading: %s".
  const std::string cases[] = {"/log/..",        "/log/",     "..\\..\\x",  ".",
                               "day\x1b[2J.txt", "day\n.txt", "day\x7f.txt"};
  // The printer tampers with the name in its answer while the path asked for stays harmless. The
  // file counts as open by then, so FSCL must follow the refusal, and the working directory must
  // stay empty.
  for (const auto& name : cases) {
    SCOPED_TRACE(::testing::PrintToString(name));
    FilePrinter fs;
    fs.openAnswer = "FSOP=/log/day.txt;0;x;9;" + escape(name);
    serve(std::ref(fs));
    RunResult r = run({"-pkuv:", "-D", "/log/day.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "FSOP error: illegal file name\n");
    EXPECT_EQ(sent().back(), "FSCL");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.str()), {}), 0);
    printer.reset();
  }
}

// ---------------------------------------------------------------------------------------
// Local files: built beside the target and moved onto it only when whole

// How a path looks without following links: kind, mode, and content or link target.
std::string describe(const std::filesystem::path& p) {
  struct stat st;
  // lstat looks at the link itself; stat would describe the file it points to and hide that a link
  // had been replaced.
  if (lstat(p.c_str(), &st) != 0) return "absent";
  if (S_ISLNK(st.st_mode)) return "link -> " + std::filesystem::read_symlink(p).string();
  char mode[8];
  snprintf(mode, sizeof mode, "%04o ", st.st_mode & 07777);
  if (S_ISDIR(st.st_mode)) return std::string("dir ") + mode;
  return (S_ISREG(st.st_mode) ? "file " : "other ") + std::string(mode) + readFile(p);
}

// Every path under dir, links not followed, with what describe() says of it.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  // The iterator does not enter linked directories by default. Keys are relative to dir, so two
  // snapshots compare equal when names, kinds, modes, contents and link targets are unchanged.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    out[std::filesystem::relative(e.path(), dir).string()] = describe(e.path());
  return out;
}

// The mode a new file of mode 0644 gets here.
mode_t plainMode() {
  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the result is 0644, with 077 it is 0600.
  mode_t mask = umask(0);
  umask(mask);
  return 0644 & ~mask;
}

// One printer for every writer: journal, file-system and memory commands.
struct AnyPrinter {
  // Commands are routed by their first two letters, and what is neither EJ nor FS goes to the
  // memory. The journal starts without files, so a test has to add entry 1 before it runs the
  // journal writers.
  JournalPrinter ej;
  FilePrinter fs;
  MemoryPrinter mem{pattern(0x100)};
  std::string operator()(const std::string& cmd) {
    if (startsWith(cmd, "EJ")) return ej(cmd);
    if (startsWith(cmd, "FS")) return fs(cmd);
    return mem(cmd);
  }
};

struct Writer {
  std::string what;
  std::vector<std::string> args;
  std::string target;
  std::string content;     // what a complete run writes
  std::string refusedOut;  // standard output when the target cannot be written
  // The dump exits with 3 when its target cannot be written, the other writers with 1.
  int refusedStatus;
};

// The contents must match what AnyPrinter serves: its default printer file, its default memory,
// and a journal entry 1 with the text "journal one", which the tests using this table add
// themselves.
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

std::vector<std::string> withPort(const std::vector<std::string>& args) {
  std::vector<std::string> all{"-pkuv:"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

TEST_F(DownloadTest, EveryWriterReplacesAnEarlierFileWithAPlainOne) {
  AnyPrinter printerData;
  printerData.ej.files[1] = {"12345678-0001.ej", "journal one"};
  serve(std::ref(printerData));
  for (const auto& w : kWriters) {
    SCOPED_TRACE(w.what);
    // An executable earlier copy must not lend its mode to printer data.
    writeFile(work / w.target, "earlier copy");
    chmod((work / w.target).c_str(), 0755);
    // The status is left unchecked, since a journal or printer file ends with 1 even when
    // complete. The content, the mode and the directory are compared instead.
    run(withPort(w.args));
    EXPECT_EQ(readFile(work / w.target), w.content);
    struct stat st;
    ASSERT_EQ(stat((work / w.target).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, plainMode());
    EXPECT_THAT(entries(work.str()), ElementsAre(w.target));
    std::filesystem::remove(work / w.target);
  }
}

TEST_F(DownloadTest, EveryWriterLeavesALinkOrDirectoryAtItsTargetAlone) {
  AnyPrinter printerData;
  printerData.ej.files[1] = {"12345678-0001.ej", "journal one"};
  serve(std::ref(printerData));
  TempDir outside;
  writeFile(outside / "victim", "not yours");
  // Taken before the first run and compared after each one. For the dangling link it would show a
  // file "new" created through the link.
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
      // Taken after the obstacle is in place, so equality means that the link or directory is
      // still there unchanged and nothing was added beside it.
      auto before = snapshot(work.str());
      RunResult r = run(withPort(w.args));
      EXPECT_EQ(r.status, w.refusedStatus);
      EXPECT_EQ(r.out, w.refusedOut);
      EXPECT_THAT(r.err, HasSubstr(w.target + k.error));
      EXPECT_EQ(snapshot(work.str()), before);
      EXPECT_EQ(snapshot(outside.str()), victim);
      // Removes the link and not what it points to; the directory is empty, so it goes as well.
      std::filesystem::remove(work / w.target);
    }
  }
}

TEST_F(DownloadTest, LinkPlantedDuringTheTransferIsNotReplaced) {
  TempDir outside;
  writeFile(outside / "victim", "not yours");
  JournalPrinter ej;
  ej.chunk = 4;
  ej.files[1] = {"1-0001.ej", "abcdefgh"};
  int reads = 0;
  ej.hook = [&](const std::string& cmd) -> std::optional<std::string> {
    // The name is free when the transfer starts, so a check made only at the beginning would pass.
    // The link appears during the second read, and the tool has to notice it when it puts the
    // finished file in place.
    if (cmd == "EJRD" && ++reads == 2)
      std::filesystem::create_symlink(outside / "victim", work / "1-0001.ej");
    return std::nullopt;
  };
  serve(std::ref(ej));
  RunResult r = run({"-pkuv:", "-j", "1"});
  // The transfer runs to its end with full progress; the refusal comes after it, on standard
  // error.
  EXPECT_EQ(r.out, "current file: 1-0001.ej\n" + plainProgress(0, 8) + plainProgress(4, 8) +
                       plainProgress(8, 8) + "\n");
  EXPECT_EQ(r.err, "1-0001.ej: File exists\n");
  EXPECT_EQ(describe(work / "1-0001.ej"), "link -> " + (outside / "victim").string());
  EXPECT_EQ(readFile(outside / "victim"), "not yours");
  // The finished temporary file is removed as well when it cannot be moved into place.
  EXPECT_THAT(entries(work.str()), ElementsAre("1-0001.ej"));
}

TEST_F(DownloadTest, DamagedPrinterFileKeepsEarlierCopy) {
  FilePrinter fs;
  int reads = 0;
  serve([&](const std::string& cmd) {
    if (cmd == "FSRD" && ++reads == 2) return std::string("FSRD=4;4;YW!j");
    return fs(cmd);
  });
  writeFile(work / "day.txt.gz", "earlier good copy");
  RunResult r = run({"-pkuv:", "-D", "/log/day.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Downloading: day.txt.gz\n       0\rdata corruption\n");
  EXPECT_EQ(sent().back(), "FSCL");
  EXPECT_EQ(readFile(work / "day.txt.gz"), "earlier good copy");
  EXPECT_THAT(entries(work.str()), ElementsAre("day.txt.gz"));
}

// ---------------------------------------------------------------------------------------
// A printer that never ends or stalls: every wait has a bounded end

std::string ejEntry(int index, const std::string& next) {
  // The next index is passed as text so that a case can send one that is too large or no number.
  return "EJLS=" + std::to_string(index) + ";" + next + ";1-0001.ej;5;2026.03.14;09:26:53";
}
// What the tool prints for an ejEntry. The index does not appear in it, so the same line serves
// for all of them.
const std::string kEjLine = "2026.03.14 09:26:53        5 1-0001.ej\n";

std::string fsEntry(const std::string& name) {
  return "FSLS=" + name + ";1;2026.03.14;10:00:00";
}
std::string fsLine(const std::string& name) {
  return "2026.03.14 10:00:00        1 " + name + "\n";
}

std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string fsLines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += fsLine("f" + std::to_string(i));
  return out;
}

TEST_F(DownloadTest, ListingsThatDoNotEndAreCutWithAnErrorLine) {
  struct Case {
    std::string what;
    std::string option;
    // Answer to the n-th listing command (from 0), given the command.
    std::function<std::string(const std::string& cmd, int n)> answer;
    std::string out;
    // How many commands the tool may send before it gives up.
    int commands;
  };
  const std::string noEnd = "Dirlist error: listing does not end\n";
  // A journal entry is printed before its next index is judged, so a bad index still leaves one
  // line. File names are checked against all earlier ones before printing, so for a, b, a the
  // third is not shown. 2147483648 is one more than a 32-bit int holds. The caps are 10000 journal
  // entries and 4096 file names; the 4097th file answer brings the error.
  const Case cases[] = {
      {"journal index repeats", "-l",
       [](const std::string& cmd, int) { return ejEntry(intAfter(cmd), "0"); }, kEjLine + noEnd, 1},
      {"journal index goes back", "-l",
       [](const std::string& cmd, int) {
         return ejEntry(intAfter(cmd), intAfter(cmd) == 0 ? "5" : "3");
       },
       kEjLine + kEjLine + noEnd, 2},
      {"journal index past int", "-l",
       [](const std::string& cmd, int) { return ejEntry(intAfter(cmd), "2147483648"); },
       kEjLine + noEnd, 1},
      {"journal index no number", "-l",
       [](const std::string& cmd, int) { return ejEntry(intAfter(cmd), "x"); }, kEjLine + noEnd, 1},
      // Strictly growing for ever: cut after the most entries a journal can hold.
      {"journal index grows for ever", "-l",
       [](const std::string& cmd, int) {
         return ejEntry(intAfter(cmd), std::to_string(intAfter(cmd) + 1));
       },
       times(10000, kEjLine) + noEnd, 10000},
      {"journal entries without a name", "-l",
       [](const std::string& cmd, int) {
         return "EJLS=" + std::to_string(intAfter(cmd)) + ";" + std::to_string(intAfter(cmd) + 1);
       },
       "Dirlist error: answer lacks field 3\n", 1},
      {"file entry repeats", "-d", [](const std::string&, int) { return fsEntry("a"); },
       fsLine("a") + noEnd, 2},
      {"file entries come round again", "-d",
       [](const std::string&, int n) { return fsEntry(n % 2 ? "b" : "a"); },
       fsLine("a") + fsLine("b") + noEnd, 3},
      {"new file names for ever", "-d",
       [](const std::string&, int n) { return fsEntry("f" + std::to_string(n)); },
       fsLines(4096) + noEnd, 4097},
      {"file entries without a size", "-d", [](const std::string&, int) { return "FSLS=a"; },
       "Dirlist error: answer lacks field 2\n", 1},
      {"link lost in a file listing", "-d",
       [](const std::string&, int n) {
         return n < 2 ? fsEntry("f" + std::to_string(n)) : "RC=-998";
       },
       fsLines(2) + "Dirlist error: -998 (FiscalPrinter nincs megnyitva)\n", 3},
      // Not an empty directory, which ends with status 0.
      {"link lost at the first file entry", "-d", [](const std::string&, int) { return "RC=-1"; },
       "Dirlist error: -1 (TimeOut)\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int n = 0;
    // Counts every command, which is what the cases expect, as a listing run sends nothing but
    // listing commands.
    serve([&](const std::string& cmd) { return c.answer(cmd, n++); });
    // "/log" is the directory for -d; -l takes no value and the extra word does no harm there.
    RunResult r = run({"-pkuv:", c.option, "/log"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(sent().size(), static_cast<size_t>(c.commands));
    printer.reset();
  }
}

TEST_F(DownloadTest, EscStopsEveryWaitOnAStallingPrinter) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string word;  // the command the printer stalls on
    int pressAt;       // ESC while answering this one of them
    std::string out;
    std::string kept;  // an earlier copy that must stay, or ""
    int status;
  };
  // In the transfer cases the first read brings data and the next ones RC=0, so ESC at the fourth
  // falls among status answers, well below the limit of fifty. In the listings the entry being
  // answered when the key is pressed is still printed, hence three lines for the third command.
  const Case cases[] = {
      // Status answers after the first chunk: ESC is honoured on them too.
      {"journal",
       {"-j", "1"},
       "EJRD",
       4,
       "current file: 1-0001.ej\n" + plainProgress(0, 8) + "\n*** Aborted ***\n\n",
       "1-0001.ej",
       1},
      {"printer file",
       {"-D", "/log/day.txt"},
       "FSRD",
       4,
       "Downloading: day.txt.gz\n       0\r\n*** Aborted ***\n",
       "day.txt.gz",
       1},
      {"journal list", {"-l"}, "EJLS", 3, times(3, kEjLine) + "\n*** Aborted ***\n", "", 1},
      {"file list", {"-d", "/log"}, "FSLS", 3, fsLines(3) + "\n*** Aborted ***\n", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    AnyPrinter any;
    any.ej.chunk = 4;
    any.ej.files[1] = {"1-0001.ej", "abcdefgh"};
    int n = 0;
    serve([&](const std::string& cmd) {
      // Opening and closing go to the ordinary printer; only the command under test is made to
      // stall.
      if (!startsWith(cmd, c.word)) return any(cmd);
      if (++n == c.pressAt) pty.press(27);
      if (c.word == "EJLS") return ejEntry(intAfter(cmd), std::to_string(intAfter(cmd) + 1));
      if (c.word == "FSLS") return fsEntry("f" + std::to_string(n - 1));
      return n == 1 ? any(cmd) : std::string("RC=0");
    });
    if (!c.kept.empty()) writeFile(work / c.kept, "earlier good copy");
    RunResult r = run(withPort(c.args), pty.slave);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    std::vector<std::string> cmds = sent();
    // Nothing more of this kind is sent once the key has been pressed.
    EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(),
                            [&](const std::string& cmd) { return startsWith(cmd, c.word); }),
              c.pressAt);
    if (!c.kept.empty()) {
      EXPECT_EQ(readFile(work / c.kept), "earlier good copy");
      EXPECT_THAT(entries(work.str()), ElementsAre(c.kept));
      std::filesystem::remove(work / c.kept);
    }
    printer.reset();
  }
}

// A signal while a file is being written removes its temporary file and ends the program
// by that signal; an earlier copy stays, and a terminal on standard input is given back.
TEST_F(DownloadTest, SignalMidTransferRemovesTemporaryFileAndKeepsEarlierCopy) {
  struct Case {
    int sig;
    std::string what;
    std::vector<std::string> args;
    std::string target;
    std::string stallAt;  // the command the printer stops answering at
    int stallCount;       // at its n-th occurrence
    bool terminal;        // a pseudo-terminal on standard input
  };
  // The journal has twelve bytes in chunks of four, so a stall at the third read leaves eight
  // bytes received. For the dump 128 is the third block, and for the printer file the second read
  // comes after four bytes.
  const Case cases[] = {
      {SIGINT, "journal on a terminal", {"-j", "1"}, "1-0001.ej", "EJRD", 3, true},
      {SIGTERM, "journal", {"-j", "1"}, "1-0001.ej", "EJRD", 3, false},
      {SIGHUP, "journal", {"-j", "1"}, "1-0001.ej", "EJRD", 3, false},
      {SIGHUP, "printer file", {"-D", "/log/day.txt"}, "day.txt.gz", "FSRD", 2, false},
      {SIGINT,
       "memory dump on a terminal",
       {"-t", "2", "-o", "eprom.bin"},
       "eprom.bin",
       "DMP=2;128",
       1,
       true},
      {SIGTERM, "memory dump", {"-t", "2", "-o", "eprom.bin"}, "eprom.bin", "DMP=2;128", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + " " + strsignal(c.sig));
    // Shared with the printer's thread, which may still wait in it when the test ends.
    auto stall = std::make_shared<std::atomic<int>>(0);  // 1 stalled, 2 released
    auto any = std::make_shared<AnyPrinter>();
    any->ej.chunk = 4;
    any->ej.files[1] = {"1-0001.ej", "abcdefghijkl"};
    auto seen = std::make_shared<int>(0);
    // Captures by value, the case included: the shared pointers keep the state alive for a thread
    // that outlasts this round of the loop.
    serve([stall, any, seen, c](const std::string& cmd) {
      if (cmd == c.stallAt && ++*seen == c.stallCount) {
        *stall = 1;
        // Bounded to a minute, so the printer's thread comes free even if the test fails before
        // releasing it.
        waitUntil([&] { return *stall == 2; }, 60000);
      }
      return (*any)(cmd);
    });
    writeFile(work / c.target, "earlier copy");
    std::optional<Pty> pty;
    if (c.terminal) pty.emplace();
    std::vector<std::string> argv = withPort(c.args);
    argv.insert(argv.begin(), VAMOR_BIN_DIR "/download");
    testsupport::RunOptions opts(work.str(), {"VAMOR_PIPE_DIR=" + pipeDir.str()});
    opts.stdinFd = pty ? pty->slave : -1;
    // Started as a process of its own rather than through run(), because the test has to act while
    // the tool is still running.
    testsupport::Process download(argv, opts);
    // The temporary file is recognised by its leading dot; the targets in these cases have none.
    auto hasTemporary = [&] {
      for (const auto& name : entries(work.str()))
        if (name[0] == '.') return true;
      return false;
    };
    // Waits for both conditions: the stall alone would not prove that a file was being written
    // when the signal came. Without them the rest would test nothing, hence the ASSERT.
    ASSERT_TRUE(waitUntil([&] { return *stall == 1 && hasTemporary(); }));
    const int status = download.stop(c.sig);
    // A negative status means that a signal ended the process and is turned into the shell's form,
    // 128 plus the number: SIGTERM, 15, gives 143.
    EXPECT_EQ(status < 0 ? 128 + download.endSignal() : status, 128 + c.sig);
    *stall = 2;
    EXPECT_THAT(entries(work.str()), ElementsAre(c.target));
    EXPECT_EQ(readFile(work / c.target), "earlier copy");
    if (pty) {
      termios t;
      tcgetattr(pty->slave, &t);
      EXPECT_TRUE(t.c_lflag & ICANON);
      EXPECT_TRUE(t.c_lflag & ECHO);
    }
    printer.reset();
    std::filesystem::remove(work / c.target);
  }
}

// ---------------------------------------------------------------------------------------
// A hostile printer: whoever controls it chooses every name and every listed field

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
// One error line stands in for each bad entry and the listing goes on to the next. The wording is
// the same whether the name, the size, the date or the time carries the control character.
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
  // Serves one table through both listing commands, so the two runs must print the same text. The
  // journal form takes the position from the command and ends with -1; the file form keeps its own
  // position and ends with RC=321.
  serve([&](const std::string& cmd) -> std::string {
    if (startsWith(cmd, "EJLS=")) {
      size_t i = static_cast<size_t>(intAfter(cmd));
      const ListedEntry& e = kListed[i];
      // The fields are escaped on the way out, so the control characters reach the tool intact
      // inside their fields and do not break up the answer.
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
    // The mode is set explicitly, so the layout does not depend on the umask of the test run.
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
  // Entry 1 is the good journal and the hostile names take the numbers from 2 on. The 25 names
  // make last 26, and both ranges below are built from it.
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
    // Each case starts from an empty directory under the same path, so the journal fetched in the
    // first does not lie in the way of the second.
    std::filesystem::remove_all(work.str());
    std::filesystem::create_directory(work.str());
    layOutProgramDirectory(work.str());
    c.extra();
    const bool link = std::filesystem::is_symlink(work / journal);
    auto before = snapshot(work.str());

    RunResult r = run({"-pkuv:", "-j", range});
    EXPECT_EQ(r.status, 1);
    // With a link at the journal's name the "current file" line is printed and no progress
    // follows, as the target is refused before the first chunk. "the journal" has 11 bytes.
    const std::string journalOut = link ? "current file: " + journal + "\n"
                                        : "current file: " + journal + "\n" + plainProgress(0, 11) +
                                              plainProgress(11, 11) + "\n";
    EXPECT_EQ(r.out, journalOut + refusedOpen);
    EXPECT_EQ(r.err, link ? journal + ": File exists\n" : "");
    std::vector<std::string> cmds = sent();
    // Each entry of the range is closed once, whether it was fetched, refused for its name or
    // stopped by the link.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "EJCL"), last);

    // Starts at 2, so the good journal is not fetched a second time as a .gz file and the snapshot
    // at the end gains no further entry.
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
    // The form describe() gives a regular file. In the link case nothing is added: the snapshot
    // must equal the one taken before the runs.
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
  // The expected bytes are built with an explicit length, because a zero byte would otherwise end
  // the string. "ABC" gives AB and then 0C; in "G1zz" the G counts as 0 and makes 01, and the two
  // z make 00.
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
  // Five bytes are offered to a buffer of two; the return value is the number stored, not the
  // number available.
  EXPECT_EQ(hexDecode("0102030405", small, sizeof small), 2u);  // cut at the buffer
}

TEST(JournalName, OnlyTheJournalAndKeyFormsAreAccepted) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // Accepted are digits, a dash, exactly four digits and ".ej", and ".asc" only with the number
  // 0000. Case counts, and nothing may stand before or after, not even a space or a newline. The
  // local ".gz" is not part of a journal name, so a printer that sends it is refused.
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

}  // namespace
