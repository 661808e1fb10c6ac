// kuv.exe, the gateway built for Windows, under Wine on a printer directory made by the
// Linux kuv: download.exe in the same Wine prefix fetches through its named pipe what the
// Linux download fetches through the Linux gateway's, the Linux download fetches over its
// TCP port, and a second gateway on the same pipe is refused. As a relay it puts a COM port,
// the simulated printer's serial line, behind its TCP port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "testsupport/testsupport.h"
#include "windows/tests/wine.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

// A Windows console line without its CR.
std::string chomp(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Reads kuv.exe's announcement up to its "ready" (false when it ends or stalls first).
bool announced(testsupport::Process* kuv, std::vector<std::string>* lines) {
  std::string line;
  while (kuv->nextLine(&line, 60000)) {
    lines->push_back(chomp(line));
    if (lines->back() == "ready") return true;
  }
  return false;
}

// One command over TCP to the gateway at port, its answer line without the line end.
std::string ask(int port, const std::string& command) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      write(fd, (command + "\n").data(), command.size() + 1) ==
          static_cast<ssize_t>(command.size() + 1)) {
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') answer += c;
  }
  close(fd);
  return answer;
}

TEST(KuvExe, ServesThePipeToDownloadExeAndTcpToTheLinuxDownload) {
  TempDir dir("wkuv");
  auto printer = testsupport::makePrinter(dir / "printer", {"--days", "3", "--seed", "41"});
  ASSERT_EQ(printer.journals.size(), 3u);
  wintest::Wine wine(dir.path());

  // The printer directory is named as it lies, relative to the gateway's directory.
  auto kuv = wine.start({wintest::winTool("kuv.exe"), "serve", "printer", "--tcp", "0"},
                        dir.path().string());
  std::vector<std::string> said;
  ASSERT_TRUE(announced(kuv.get(), &said));
  EXPECT_EQ(said.front(), "pipe: \\\\.\\pipe\\vamor");
  std::string tcp;
  for (const auto& l : said)
    if (l.rfind("tcp: 127.0.0.1:", 0) == 0) tcp = "-ptcp:" + l.substr(5);
  ASSERT_NE(tcp, "");

  // The same fetches from the Linux gateway through its own pipe, for the Linux output.
  fs::path linuxPipes = dir / "pipes";
  auto linuxKuv = testsupport::startKuv({"serve", printer.dir.string()}, linuxPipes);
  ASSERT_TRUE(linuxKuv);
  const wintest::DownloadCase fetches[] = {
      {"journal list", {"-l"}, {}},
      {"journals plain", {"-j", "1..3"}, {"DKP-0001.ej", "DKP-0002.ej", "DKP-0003.ej"}},
      {"journal compressed", {"-z", "-j", "2"}, {"DKP-0002.ej.gz"}},
      {"fiscal memory", {"-t", "2", "-o", "eprom.bin"}, {"eprom.bin"}},
  };
  int n = 0;
  for (const auto& f : fetches) {
    SCOPED_TRACE(f.what);
    wintest::expectSameDownload(wine, "-pkuv:", f, printer.dkp, dir / ("linux" + std::to_string(n)),
                                dir / ("win" + std::to_string(n)),
                                {"VAMOR_PIPE_DIR=" + linuxPipes.string()});
    ++n;
  }
  // What came through the pipe is the printer's own file, byte for byte.
  for (const fs::path& journal : printer.journals) {
    EXPECT_TRUE(readFile(dir / "win1" / journal.filename()) == readFile(journal))
        << journal.filename() << " differs from the printer's";
  }
  EXPECT_EQ(linuxKuv->stop(), 0);

  // Three clients at once: the gateway serves one at a time, the others wait their turn.
  std::vector<std::unique_ptr<testsupport::Process>> busy;
  for (int i = 0; i < 2; ++i) {
    fs::path work = dir / ("busy" + std::to_string(i));
    fs::create_directory(work);
    busy.push_back(
        wine.start({wintest::winTool("download.exe"), "-pkuv:", "-j", "1..3"}, work.string()));
  }
  auto listed = wine.run({wintest::winTool("download.exe"), "-pkuv:", "-l"}, dir.path().string());
  EXPECT_EQ(listed.status, 0) << listed.out;
  for (size_t i = 0; i < busy.size(); ++i) {
    busy[i]->wait();
    for (const fs::path& journal : printer.journals) {
      EXPECT_TRUE(readFile(dir / ("busy" + std::to_string(i)) / journal.filename()) ==
                  readFile(journal))
          << journal.filename() << " of client " << i;
    }
  }

  // The printer's file system names reach nothing outside it, nor a device or a stream.
  // (Links are not among them: Wine shows a Linux symbolic link as the file it points to,
  // not as the reparse point a Windows link is.)
  struct Probe {
    const char* command;
    const char* answer;
  };
  const Probe probes[] = {
      {"FSOP=/log/../../eprom.bin", "RC=1"}, {"FSOP=C:/printer/eprom.bin", "RC=311"},
      {"FSOP=/log/CON", "RC=311"},           {"FSOP=/log/nul.txt", "RC=311"},
      {"FSOP=/log/day.txt:s", "RC=311"},     {"FSOP=/log/day.txt.", "RC=311"},
  };
  const int port = std::stoi(tcp.substr(tcp.rfind(':') + 1));
  for (const Probe& p : probes) EXPECT_EQ(ask(port, p.command), p.answer) << p.command;
  EXPECT_EQ(ask(port, "FSOP=/log/day.txt").rfind("FSOP=/log/day.txt;", 0), 0u);

  // A Linux client over TCP, after the pipe's clients are gone.
  fs::path tcpDir = dir / "tcp";
  fs::create_directory(tcpDir);
  auto overTcp = testsupport::run({testsupport::tool("download"), tcp, "-j", "3"},
                                  testsupport::RunOptions(tcpDir.string()));
  EXPECT_NE(overTcp.out.find(printer.journals[2].filename().string()), std::string::npos)
      << overTcp.out << overTcp.err;
  EXPECT_TRUE(readFile(tcpDir / printer.journals[2].filename()) == readFile(printer.journals[2]))
      << "journal over TCP differs";

  // The pipe has one gateway: another one on the same name stops at once.
  auto second = wine.run({wintest::winTool("kuv.exe"), "serve", "printer"}, dir.path().string());
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.out.find("\\\\.\\pipe\\vamor: another gateway serves it"), std::string::npos)
      << second.out;
  // Ctrl+C is an orderly stop, as SIGINT is on Linux.
  EXPECT_EQ(kuv->stop(SIGINT), 0);
  ASSERT_FALSE(kuv->lines().empty());
  EXPECT_EQ(chomp(kuv->lines().back()), "stopped by signal 2");
}

TEST(KuvExe, RelaysAComPortToTcp) {
  TempDir dir("wrelay");
  auto printer = testsupport::makePrinter(dir / "printer", {"--days", "2", "--seed", "43"});
  ASSERT_EQ(printer.journals.size(), 2u);
  testsupport::Process line(
      {testsupport::tool("kuv"), "serial", printer.dir.string(), "--pty", "--nak", "1"});
  ASSERT_TRUE(line.waitFor("ready"));
  std::string pty;
  for (const auto& l : line.lines())
    if (l.rfind("pty: ", 0) == 0) pty = l.substr(5);
  ASSERT_NE(pty, "");
  wintest::Wine wine(dir.path(), pty);

  auto relay = wine.start(
      {wintest::winTool("kuv.exe"), "relay", "COM1(115200,N,8,1)", "--no-pipe", "--tcp", "0"},
      dir.path().string());
  std::vector<std::string> said;
  ASSERT_TRUE(announced(relay.get(), &said));
  std::string tcp;
  for (const auto& l : said)
    if (l.rfind("tcp: 127.0.0.1:", 0) == 0) tcp = "-ptcp:" + l.substr(5);
  ASSERT_NE(tcp, "");
  fs::path work = dir / "work";
  fs::create_directory(work);
  auto get = testsupport::run({testsupport::tool("download"), tcp, "-j", "2"},
                              testsupport::RunOptions(work.string()));
  EXPECT_EQ(get.out.find("error"), std::string::npos) << get.out << get.err;
  EXPECT_TRUE(readFile(work / printer.journals[1].filename()) == readFile(printer.journals[1]))
      << "journal through the relay differs";
}

}  // namespace
