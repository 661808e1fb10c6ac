// download.exe under Wine on a COM port: Wine's COM1 is a pseudo-terminal whose other end
// is kuv's simulated printer speaking the serial frame protocol, faults included.
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"
#include "windows/tests/wine.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

struct Line {
  const char* what;
  std::vector<std::string> faults;  // kuv serial's switches
  const char* traced;               // a line its --trace must show: the fault happened
};

const Line kLines[] = {
    {"clean line", {}, "ack"},
    {"a frame refused", {"--nak", "1"}, "nak"},
    {"an answer's end lost once", {"--lose-etx", "once"}, "enq"},  // the host asked again
};

TEST(DownloadSerial, ListsAndFetchesThroughComOneAndRecoversFromFaults) {
  TempDir dir("wser");
  auto printer = testsupport::makePrinter(dir / "printer", {"--days", "2", "--seed", "31"});
  ASSERT_EQ(printer.journals.size(), 2u);
  int n = 0;
  for (const Line& line : kLines) {
    SCOPED_TRACE(line.what);
    std::vector<std::string> args = {testsupport::tool("kuv"), "serial", printer.dir.string(),
                                     "--pty", "--trace"};
    args.insert(args.end(), line.faults.begin(), line.faults.end());
    testsupport::Process kuv(args);
    ASSERT_TRUE(kuv.waitFor("ready"));
    std::string pty;
    for (const auto& l : kuv.lines())
      if (l.rfind("pty: ", 0) == 0) pty = l.substr(5);
    ASSERT_NE(pty, "");
    fs::path work = dir / ("w" + std::to_string(n++));
    fs::create_directory(work);
    wintest::Wine wine(work, pty);
    const std::string port = "-pCOM1(115200,N,8,1)";
    auto list = wine.run({wintest::winTool("download.exe"), port, "-l"}, work.string());
    EXPECT_EQ(list.status, 0) << list.out << list.err;
    int loneLf = 0;
    std::string listed = wintest::unixLines(list.out, &loneLf);
    EXPECT_EQ(loneLf, 0);
    for (const auto& j : printer.journals)
      EXPECT_NE(listed.find(" " + j.filename().string() + "\n"), std::string::npos) << listed;

    // -j ends with status 1 however it went, as on Linux; the file tells.
    auto get = wine.run({wintest::winTool("download.exe"), port, "-j", "2"}, work.string());
    EXPECT_EQ(get.out.find("error"), std::string::npos) << get.out;
    const fs::path& journal = printer.journals[1];
    EXPECT_TRUE(readFile(work / journal.filename()) == readFile(journal)) << "journal differs";

    kuv.drain(500);
    kuv.stop();
    bool seen = false;
    for (const auto& l : kuv.lines()) seen = seen || l == line.traced;
    EXPECT_TRUE(seen) << "kuv never traced " << line.traced;
  }
}

}  // namespace
