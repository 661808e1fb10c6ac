// download.exe under Wine against the Linux gateway over TCP: what it prints and the files
// it writes are the Linux build's, byte for byte, its console lines ending in CR LF.
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"
#include "windows/tests/wine.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

class DownloadTcp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = new TempDir("wdl");
    printer = new testsupport::Printer(
        testsupport::makePrinter(root->path() / "printer", {"--days", "3", "--seed", "27"}));
  }
  static void TearDownTestSuite() {
    delete printer;
    delete root;
  }
  static TempDir* root;
  static testsupport::Printer* printer;
};
TempDir* DownloadTcp::root = nullptr;
testsupport::Printer* DownloadTcp::printer = nullptr;

TEST_F(DownloadTcp, SameOutputAndFilesAsTheLinuxBuild) {
  ASSERT_FALSE(printer->journals.empty());
  TempDir dir("wdlrun");
  wintest::Wine wine(dir.path());
  auto kuv = testsupport::startKuv({"serve", printer->dir.string(), "--no-pipe", "--tcp", "0"},
                                   dir / "pipes");
  ASSERT_TRUE(kuv);
  std::string port;
  for (const auto& l : kuv->lines())
    if (l.rfind("tcp: ", 0) == 0) port = "-ptcp:" + l.substr(5);
  ASSERT_NE(port, "");

  const wintest::DownloadCase cases[] = {
      {"journal list", {"-l"}, {}},
      {"journals plain", {"-j", "1..3"}, {"DKP-0001.ej", "DKP-0002.ej", "DKP-0003.ej"}},
      {"public key entry", {"-j", "0"}, {"DKP-0000.asc"}},
      {"journal compressed", {"-z", "-j", "2"}, {"DKP-0002.ej.gz"}},
      {"fiscal memory, hexadecimal", {"-t", "2", "-o", "eprom.bin"}, {"eprom.bin"}},
      {"fiscal memory, base64", {"-t", "2", "-6", "-o", "eprom.bin"}, {"eprom.bin"}},
      {"file system list", {"-d", "/log"}, {}},
      {"file system file", {"-D", "/log/day.txt"}, {"day.txt.gz"}},
      {"missing journal", {"-j", "9"}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path linuxDir = dir / ("linux" + std::to_string(n));
    fs::path winDir = dir / ("win" + std::to_string(n++));
    wintest::expectSameDownload(wine, port, c, printer->dkp, linuxDir, winDir);
    // A journal carries the printer's time stamp, set from its local date and time.
    for (const std::string& f : c.files) {
      std::string name = wintest::withDkp(f, printer->dkp);
      std::error_code ec;
      if (name.ends_with(".ej")) {
        EXPECT_EQ(fs::last_write_time(winDir / name, ec), fs::last_write_time(linuxDir / name, ec))
            << name;
      }
    }
    // Nothing else: no temporary file left behind, no file of another name.
    size_t count = 0;
    for (const auto& e : fs::directory_iterator(winDir)) {
      (void)e;
      ++count;
    }
    EXPECT_EQ(count, c.files.size());
  }
  EXPECT_EQ(kuv->stop(), 0);
}

}  // namespace
