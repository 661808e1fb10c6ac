// A hostile printer's file names under Windows: whatever name its file system sends, the
// downloader writes only one plain file in its working directory, never a device, another
// directory, a drive, an alternate data stream, or a name Windows would change into one of
// the tools'. The Linux build refuses the same names, the tools' Windows names aside.
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"
#include "windows/tests/wine.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

struct Hostile {
  const char* name;
  bool onLinuxToo;  // refused by the Linux build as well
};

const Hostile kHostile[] = {
    {"C:evil.txt", true},       // a drive's current directory
    {"evil.txt:stream", true},  // an alternate data stream
    {"x.ej:y", true},           // a stream of a journal's name
    {"CON", true},
    {"con.txt", true},
    {"NUL", true},
    {"AUX.log", true},
    {"PRN", true},
    {"COM1", true},
    {"lpt9.txt", true},
    {"evil.", true},  // Windows drops a last dot ...
    {"evil ", true},  // ... and a last blank
    {"EPROM.BIN", true},
    {"LONGNA~1.TXT", true},   // a short name standing for a long one
    {"DOWNLOAD.EXE", false},  // the tools, as named on Windows and in another case
    {"Vamorctl.dll", false},
};

TEST(HostileNames, NoNameLeavesTheWorkingDirectoryNorBecomesADevice) {
  TempDir dir("whost");
  auto printer = testsupport::makePrinter(dir / "printer", {"--days", "1", "--seed", "3"});
  ASSERT_FALSE(printer.journals.empty());
  for (const Hostile& h : kHostile) testsupport::writeFile(printer.dir / "fs" / h.name, "hostile");
  testsupport::writeFile(printer.dir / "fs" / "plain.txt", "plain");
  wintest::Wine wine(dir.path());
  auto kuv = testsupport::startKuv({"serve", printer.dir.string(), "--no-pipe", "--tcp", "0"},
                                   dir / "pipes");
  ASSERT_TRUE(kuv);
  std::string port;
  for (const auto& l : kuv->lines())
    if (l.rfind("tcp: ", 0) == 0) port = "-ptcp:" + l.substr(5);

  fs::path linuxWork = dir / "linux", winWork = dir / "win" / "work";
  fs::create_directories(linuxWork);
  fs::create_directories(winWork);
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.name);
    std::string path = std::string("/") + h.name;
    auto onLinux = testsupport::run({testsupport::tool("download"), port, "-D", path},
                                    testsupport::RunOptions(linuxWork.string()));
    auto onWindows =
        wine.run({wintest::winTool("download.exe"), port, "-D", path}, winWork.string());
    int loneLf = 0;
    EXPECT_EQ(wintest::unixLines(onWindows.out, &loneLf), "FSOP error: illegal file name\n");
    if (h.onLinuxToo) {
      EXPECT_EQ(onLinux.out, "FSOP error: illegal file name\n");
      EXPECT_EQ(onWindows.status, onLinux.status);
    }
  }
  // Nothing was written, here or anywhere around it.
  EXPECT_TRUE(fs::is_empty(winWork));
  size_t around = 0;
  for (const auto& e : fs::directory_iterator(dir / "win")) around += e.path() != winWork;
  EXPECT_EQ(around, 0u);

  // A plain name still comes through, as on Linux.
  auto onLinux = testsupport::run({testsupport::tool("download"), port, "-D", "/plain.txt"},
                                  testsupport::RunOptions(linuxWork.string()));
  auto onWindows =
      wine.run({wintest::winTool("download.exe"), port, "-D", "/plain.txt"}, winWork.string());
  EXPECT_EQ(onWindows.status, onLinux.status) << onWindows.out;
  std::string gz = readFile(linuxWork / "plain.txt.gz");
  EXPECT_FALSE(gz.empty());
  EXPECT_TRUE(readFile(winWork / "plain.txt.gz") == gz);
  kuv->stop();
}

}  // namespace
