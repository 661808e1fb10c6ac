// The fiscal memory tools and the transaction record dump built for Windows give the Linux
// build's output on the same inputs, line ends aside, and write the same files; the link
// library exports the same functions.
#include <gtest/gtest.h>

#include <set>

#include "testsupport/testsupport.h"
#include "windows/tests/wine.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

// One pair of runs, Linux and Windows, with the same arguments. An empty files list forbids new
// files, while "*" permits them under whatever names the tool picks; the names are then checked by
// comparing the two directories.
struct ToolRun {
  const char* what;
  const char* tool;                // Linux name; the Windows one adds ".exe"
  std::vector<std::string> args;   // "IMAGE" and "JOURNAL" stand for the inputs
  std::vector<std::string> files;  // written beside the input
};

// The names in dir that are not in before, sorted.
std::set<std::string> names(const fs::path& dir) {
  // Bare file names without their directory, so that the sets of two different directories can be
  // compared directly.
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The printer directory is made once for the suite and serves as a source only: each run works on
// its own copies of the image and the journal.
class Tools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = new TempDir("wtools");
    printer = new testsupport::Printer(
        testsupport::makePrinter(root->path() / "printer", {"--days", "4", "--seed", "5"}));
  }
  static void TearDownTestSuite() {
    delete printer;
    delete root;
  }
  static TempDir* root;
  static testsupport::Printer* printer;
};
TempDir* Tools::root = nullptr;
testsupport::Printer* Tools::printer = nullptr;

TEST_F(Tools, SameOutputAndFilesAsTheLinuxBuild) {
  // The runs below copy journals[1], so a wrong count has to end the test here.
  ASSERT_EQ(printer->journals.size(), 4u);
  TempDir dir("wtoolsrun");
  wintest::Wine wine(dir.path());
  // The first 1000 bytes of the image become short.bin, which the "SHORT" argument names in the
  // damaged image run.
  std::string truncated = readFile(printer->eprom()).substr(0, 1000);
  const ToolRun runs[] = {
      {"closings", "ostrel-sk", {"IMAGE"}, {}},
      {"fiscal id", "ostrel-sk", {"-F", "IMAGE"}, {}},
      {"armored key", "ostrel-sk", {"-k", "IMAGE"}, {}},
      {"key id", "ostrel-sk", {"-I", "IMAGE"}, {}},
      {"one closing", "ostrel-sk", {"-z", "3", "IMAGE"}, {}},
      {"signature checksum", "ostrel-sk", {"-s", "2", "IMAGE"}, {}},
      {"usage", "ostrel-sk", {}, {}},
      {"damaged image", "ostrel-sk", {"-k", "SHORT"}, {}},
      {"csv report", "ostrel", {"IMAGE"}, {"*"}},
      {"transaction records", "pellin", {"JOURNAL"}, {"*"}},
      {"pellin usage", "pellin", {}, {}},
  };
  int n = 0;
  for (const ToolRun& r : runs) {
    SCOPED_TRACE(r.what);
    // Each run gets a fresh pair, linux0 and win0, then linux1 and win1, so files written by one
    // run are never counted for the next.
    fs::path linuxDir = dir / ("linux" + std::to_string(n));
    fs::path winDir = dir / ("win" + std::to_string(n++));
    std::vector<std::string> linuxArgv = {testsupport::tool(r.tool)};
    std::vector<std::string> winArgv = {wintest::winTool(std::string(r.tool) + ".exe")};
    // Both directories get the same inputs under the same names, and the tools are given relative
    // names. A path echoed in the output therefore can't differ between the two sides.
    for (fs::path d : {linuxDir, winDir}) {
      fs::create_directory(d);
      fs::copy_file(printer->eprom(), d / "eprom.bin");
      fs::copy_file(printer->journals[1], d / printer->journals[1].filename());
      testsupport::writeFile(d / "short.bin", truncated);
    }
    // Taken after the inputs are copied and before the tools run, so what is added later was
    // written by the tool. The Linux listing stands for both directories, as their inputs are the
    // same.
    auto before = names(linuxDir);
    for (const std::string& a : r.args) {
      // Only an argument that equals a placeholder as a whole is replaced; options and numbers
      // such as "-z" and "3" pass through unchanged.
      std::string arg = a == "IMAGE"     ? "eprom.bin"
                        : a == "SHORT"   ? "short.bin"
                        : a == "JOURNAL" ? printer->journals[1].filename().string()
                                         : a;
      linuxArgv.push_back(arg);
      winArgv.push_back(arg);
    }
    auto onLinux = testsupport::run(linuxArgv, testsupport::RunOptions(linuxDir.string()));
    auto onWindows = wine.run(winArgv, winDir.string());
    EXPECT_EQ(onWindows.status, onLinux.status) << onWindows.out << onWindows.err;
    int loneLf = 0;
    // Only standard output and the exit status are compared. Standard error just helps to explain
    // a status mismatch.
    EXPECT_EQ(wintest::unixLines(onWindows.out, &loneLf), onLinux.out);
    EXPECT_EQ(loneLf, 0);

    auto made = names(linuxDir);
    // Comparing whole listings catches a file missing on Windows as well as an extra one; the loop
    // below then needs to walk the Linux names only.
    EXPECT_EQ(names(winDir), made);
    for (const auto& name : made) {
      if (before.count(name)) continue;
      EXPECT_FALSE(r.files.empty()) << "unexpected file " << name;
      std::string bytes = readFile(linuxDir / name);
      // Without this, two empty reads would count as equal files.
      EXPECT_FALSE(bytes.empty()) << name;
      EXPECT_TRUE(readFile(winDir / name) == bytes) << name << " differs";
    }
  }
}

// The functions a Linux library exports (nm -D --defined-only: "ADDRESS T name").
std::set<std::string> elfExports(const std::string& path) {
  auto r = testsupport::run({"nm", "-D", "--defined-only", path});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> out;
  for (const auto& line : testsupport::splitLines(r.out))
    if (line.size() > 19 && line[17] == 'T') out.insert(line.substr(19));
  return out;
}

TEST(LinkLibrary, ExportsTheSameFunctionsAsTheLinuxLibrary) {
  auto windows = wintest::dllExports(wintest::winTool("vamorctl.dll"));
  auto onLinux = elfExports(testsupport::tool("libvamorctl.so"));
  // Two empty sets would compare equal, so the Linux list must hold something before the
  // comparison means anything.
  EXPECT_FALSE(onLinux.empty());
  EXPECT_EQ(windows, onLinux);
}

}  // namespace
