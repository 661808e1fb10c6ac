// The downloader against the simulated printer of kuv, over the pipe, TCP and a serial
// pseudo-terminal: what lands on disk must equal the printer's own data.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>

#include "download/tests/helpers.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

const std::string kuv = VAMOR_BIN_DIR "/kuv";

// The printer's date and time columns follow its own clock; the test checks their layout
// and replaces them with a fixed text so the rest of each line compares exactly.
std::string maskStamps(const std::string& out) {
  std::string masked;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    bool stamp = line.size() > 20 && line[19] == ' ';
    for (size_t i = 0; stamp && i < 19; ++i) {
      char want = "9999.99.99 99:99:99"[i];
      stamp = want == '9' ? isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == want;
    }
    masked += (stamp ? "YYYY.MM.DD hh:mm:ss" + line.substr(19) : line) + "\n";
  }
  return masked;
}

std::string listLine(const std::string& name, uintmax_t size) {
  char buf[512];
  snprintf(buf, sizeof buf, "YYYY.MM.DD hh:mm:ss %8s %s\n", std::to_string(size).c_str(),
           name.c_str());
  return buf;
}

// The rest of the line after a "key: " announcement, or "".
std::string announced(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return text.substr(at, text.find('\n', at) - at);
}

// Starts kuv with args and waits for its "ready"; the lines it announced before it.
std::unique_ptr<testsupport::Process> startKuv(const std::vector<std::string>& args,
                                               const std::string& pipeDir, std::string* text) {
  std::string why;
  auto kuv = testsupport::startKuv(args, pipeDir, &why);
  if (!kuv) throw std::runtime_error("kuv did not start: " + why);
  text->clear();
  for (const std::string& l : kuv->lines()) *text += l + "\n";
  return kuv;
}

class PrinterTest : public ::testing::Test {
 protected:
  static inline TempDir* data;     // the printer's data directory
  static inline TempDir* pipeDir;  // socket directory of the gateway
  static inline testsupport::Process* gateway;
  static inline std::string tcpPort;
  static inline std::vector<fs::path> journals;  // DKP-NNNN.ej, by number

  static inline std::string setupError;  // reported by every test, never skipped quietly

  static void SetUpTestSuite() {
    data = new TempDir;
    pipeDir = new TempDir;
    try {
      journals = testsupport::makePrinter(data->path(), {"--days", "3", "--seed", "11"}).journals;
      if (journals.empty()) throw std::runtime_error("no printer made");
      std::string text;
      gateway = startKuv({"serve", data->str(), "--tcp", "0"}, pipeDir->str(), &text).release();
      tcpPort = announced(text, "tcp: 127.0.0.1:");
      if (tcpPort.empty()) throw std::runtime_error("no tcp port: " + text);
    } catch (const std::exception& e) {
      setupError = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete gateway;  // stops it by its pid
    delete pipeDir;
    delete data;
  }

  void SetUp() override { ASSERT_EQ(setupError, ""); }

  TempDir work;
  RunResult run(const std::vector<std::string>& args) {
    return runDownload(args, {work.str(), {"VAMOR_PIPE_DIR=" + pipeDir->str()}});
  }
};

TEST_F(PrinterTest, JournalListIsExactOverPipeAndTcp) {
  ASSERT_EQ(journals.size(), 3u);
  std::string expected;
  for (const auto& j : journals) expected += listLine(j.filename(), fs::file_size(j));

  RunResult pipe = run({"-pkuv:", "-l"});
  EXPECT_EQ(pipe.status, 0);
  EXPECT_EQ(maskStamps(pipe.out), expected);

  RunResult tcp = run({"-ptcp:localhost:" + tcpPort, "-L", "tcp.log", "-l"});
  EXPECT_EQ(tcp.status, 0);
  EXPECT_EQ(tcp.out, pipe.out);
  // The log is the weekday file of the name given.
  std::vector<std::string> logs;
  for (const auto& e : fs::directory_iterator(work.str())) logs.push_back(e.path().string());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_THAT(logs[0], ::testing::MatchesRegex(".*/tcp\\.00[0-6]"));
  EXPECT_THAT(readFile(logs[0]), HasSubstr("EJLS=2;-1;"));
}

TEST_F(PrinterTest, JournalFilesAreByteIdentical) {
  RunResult r = run({"-pkuv:", "-j", "0001"});
  EXPECT_EQ(r.status, 1);
  std::string name = journals[0].filename();
  EXPECT_THAT(r.out, StartsWith("current file: " + name + "\n"));
  // The last progress line reports the end offset of a complete file.
  char last[128];
  snprintf(last, sizeof last, "%8ld 100.00%% [%s]\r\n",
           static_cast<long>(fs::file_size(journals[0])), std::string(50, '=').c_str());
  EXPECT_THAT(r.out, ::testing::EndsWith(last));
  EXPECT_EQ(readFile(work / name), readFile(journals[0]));

  // A range fetches every number the printer has, with the public key as entry 0;
  // numbers it does not have print nothing.
  r = run({"-pkuv:", "-j", "0..9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2 * 4);
  for (const auto& j : journals) EXPECT_EQ(readFile(work.path() / j.filename()), readFile(j));
  std::string key = journals[0].filename().string().substr(0, name.find('-')) + "-0000.asc";
  EXPECT_EQ(readFile(work / key), readFile(data->str() + "/ej/" + key));
  r = run({"-pkuv:", "-j", "99"});
  EXPECT_EQ(r.out, "");
}

TEST_F(PrinterTest, CompressedJournalGunzipsToTheJournal) {
  RunResult r = run({"-pkuv:", "-z", "-j", "2"});
  std::string gz = journals[1].filename().string() + ".gz";
  EXPECT_THAT(r.out, StartsWith("current file: " + gz + "\n"));
  RunResult unzipped = runProgram("/bin/gzip", {"-dc", work / gz}, {});
  EXPECT_EQ(unzipped.status, 0) << unzipped.err;
  EXPECT_EQ(unzipped.out, readFile(journals[1]));
}

TEST_F(PrinterTest, FiscalMemoryDumpIsByteIdentical) {
  const std::string eprom = readFile(data->str() + "/eprom.bin");
  RunResult r = run({"-pkuv:", "-t", "2", "-o", "eprom.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, StartsWith("Dumping eprom to: eprom.bin\nEnd address: 00080000\n"));
  EXPECT_EQ(readFile(work / "eprom.bin"), eprom);

  // Base64 blocks carry the same bytes; the last 8 KiB are enough to show it.
  r = run({"-pkuv:", "-t", "2", "-6", "-b", "0x7E000", "-o", "tail.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(work / "tail.bin"), std::string(0x7E000, '\0') + eprom.substr(0x7E000));
}

TEST_F(PrinterTest, DumpFromBaseWritesGapAndExactOutput) {
  const std::string eprom = readFile(data->str() + "/eprom.bin");
  RunResult r = run({"-pkuv:", "-t", "2", "-b", "0x7FF00", "-o", "eprom.bin"});
  EXPECT_EQ(r.status, 0);
  std::string fourth = "DMP=2;7FFC0;" + hexUpper(eprom.substr(0x7FFC0, 64));
  EXPECT_EQ(r.out, "Dumping eprom to: eprom.bin\nEnd address: 00080000\n" + fourth.substr(0, 60) +
                       "...\r\n");
  EXPECT_EQ(readFile(work / "eprom.bin"), std::string(0x7FF00, '\0') + eprom.substr(0x7FF00));
}

TEST_F(PrinterTest, FileSystemListAndFetch) {
  fs::path root = data->str() + "/fs";
  // The printer lists in the order of its entry texts: name ("/" after a directory), ";".
  std::vector<std::pair<std::string, fs::path>> entries;
  for (const auto& e : fs::directory_iterator(root))
    entries.push_back({e.path().filename().string() + (e.is_directory() ? "/;" : ";"), e.path()});
  std::sort(entries.begin(), entries.end());
  std::string expected;
  for (const auto& [key, e] : entries)
    expected += listLine(key.substr(0, key.size() - 1), fs::is_directory(e) ? 0 : fs::file_size(e));
  fs::path file;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && file.empty()) file = e.path();
  ASSERT_FALSE(file.empty());
  RunResult r = run({"-pkuv:", "-d", "/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(maskStamps(r.out), expected);

  r = run({"-pkuv:", "-D", "/" + fs::relative(file, root).string()});
  EXPECT_EQ(r.status, 1);
  std::string gz = file.filename().string() + ".gz";
  EXPECT_THAT(r.out, StartsWith("Downloading: " + gz + "\n"));
  RunResult unzipped = runProgram("/bin/gzip", {"-dc", work / gz}, {});
  EXPECT_EQ(unzipped.out, readFile(file));
}

TEST_F(PrinterTest, SerialLineSurvivesFaults) {
  struct Case {
    std::vector<std::string> fault;
    std::string trace;  // what the library reports on standard error
  };
  const Case cases[] = {
      {{"--nak", "1"}, "CLOSE"},
      // A damaged answer is asked for again with "?LR".
      {{"--bad-crc", "once"}, "lr\n"},
  };
  for (const auto& [fault, trace] : cases) {
    SCOPED_TRACE(fault[0]);
    std::vector<std::string> args{"serial", data->str(), "--pty"};
    args.insert(args.end(), fault.begin(), fault.end());
    std::string text;
    auto printer = startKuv(args, pipeDir->str(), &text);
    std::string pty = announced(text, "pty: ");
    ASSERT_FALSE(pty.empty()) << text;
    RunResult r = run({"-pcom:" + pty, "-j", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, StartsWith("current file: " + journals[0].filename().string() + "\n"));
    EXPECT_EQ(readFile(work.path() / journals[0].filename()), readFile(journals[0]));
    EXPECT_THAT(r.err, HasSubstr(trace));
    fs::remove(work.path() / journals[0].filename());
  }
}

}  // namespace
