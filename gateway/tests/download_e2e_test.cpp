// The real downloader against kuv: what an operator fetches through the gateway's pipe,
// TCP and a serial pseudo-terminal is byte for byte what the printer holds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gateway/tests/peer.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;

namespace {

// Makes one three-day printer directory for the whole suite, lets kuv processes serve it over the
// pipe, TCP and a pseudo-terminal, and compares what the download program saved with the files in
// that directory. The suite set-up fills these globals before the tests run, and expected file
// names are built from dkp. Each call of download() points work at the directory of that run, so a
// result has to be checked before the next call.
std::unique_ptr<testsupport::TempDir> scratch;
fs::path root, data;
std::string dkp;

class Download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = std::make_unique<testsupport::TempDir>("kuv-dl");
    root = scratch->path();
    data = root / "printer";
    dkp = testsupport::makePrinter(data, {"--days", "3", "--seed", "21"}).dkp;
    ASSERT_NE(dkp, "");
  }
  static void TearDownTestSuite() { scratch.reset(); }

  // Runs download in a fresh working directory.
  testsupport::RunResult download(const std::string& port, std::vector<std::string> args) {
    work = root / ("w" + std::to_string(++runs));
    fs::create_directory(work);
    args.insert(args.begin(), {std::string(VAMOR_BIN_DIR) + "/download", "-p" + port});
    // The client gets the same VAMOR_PIPE_DIR as the server in the pipe test; with different
    // values the two would not meet.
    return testsupport::run(
        args,
        testsupport::RunOptions(work.string(), {"VAMOR_PIPE_DIR=" + (root / "pipes").string()}));
  }
  fs::path work;
  int runs = 0;
};

std::string gunzip(const std::string& gz) {
  z_stream zs{};
  // 15 is zlib's largest window, and adding 16 makes it expect a gzip header and trailer instead
  // of the zlib ones.
  inflateInit2(&zs, 15 + 16);
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // The whole stream must inflate in this one call. Output over the 1 MiB buffer, or truncated
  // input, ends without Z_STREAM_END and yields the marker text, which then fails the comparison.
  int rc = inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "<bad gzip>";
}

TEST_F(Download, EverythingThroughThePipe) {
  Peer kuv({"serve", data.string(), "--pipe", "vamor"},
           {"VAMOR_PIPE_DIR=" + (root / "pipes").string()});
  ASSERT_TRUE(kuv.waitReady());

  auto r = download("kuv:", {"-l"});
  EXPECT_EQ(r.status, 0) << r.out;
  auto lines = testsupport::splitLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  for (int z = 1; z <= 3; ++z) {
    std::string name = dkp + "-000" + std::to_string(z) + ".ej";
    // The file name starts at column 29 of a listing line. A line shorter than that makes substr
    // throw.
    EXPECT_EQ(lines[static_cast<size_t>(z - 1)].substr(29), name);
  }

  // Number 0 is the public key entry, which ends in .asc, not .ej. The loop walks the printer's
  // directory, so a file that was not fetched is looked for as well.
  r = download("kuv:", {"-j", "0..3"});
  EXPECT_EQ(r.out.rfind("current file: " + dkp + "-0000.asc\n", 0), 0u) << r.out;
  for (const auto& e : fs::directory_iterator(data / "ej"))
    EXPECT_EQ(readFile(work / e.path().filename()), readFile(e.path())) << e.path();

  r = download("kuv:", {"-z", "-j", "2"});
  EXPECT_EQ(gunzip(readFile(work / (dkp + "-0002.ej.gz"))),
            readFile(data / "ej" / (dkp + "-0002.ej")));

  r = download("kuv:", {"-t", "2", "-6", "-o", "eprom.bin"});
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 200);
  // The comparison is wrapped in EXPECT_TRUE so that a mismatch does not print the binary image.
  EXPECT_TRUE(readFile(work / "eprom.bin") == readFile(data / "eprom.bin")) << "image differs";

  r = download("kuv:", {"-d", "/log"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" day.txt\n"), std::string::npos) << r.out;
  r = download("kuv:", {"-D", "/log/day.txt"});
  EXPECT_EQ(gunzip(readFile(work / "day.txt.gz")), readFile(data / "fs" / "log" / "day.txt"));

  // The path climbs out of fs/ to an image that does exist there, so the refusal is about the path
  // and not about a missing file.
  r = download("kuv:", {"-D", "/../eprom.bin"});
  EXPECT_EQ(r.out, "FSOP error: 1 (Paraméter 1 hibás)\n");
  EXPECT_EQ(kuv.stop(), 0);
}

TEST_F(Download, JournalOverTcpAndTheSerialLine) {
  // Port 0 lets the system pick a free port; the client learns it from the announced line.
  Peer tcp({"serve", data.string(), "--no-pipe", "--tcp", "0"});
  ASSERT_TRUE(tcp.waitReady());
  Peer serial({"serial", data.string(), "--pty"});
  ASSERT_TRUE(serial.waitReady());
  for (const std::string& port :
       {"tcp:" + tcp.announced("tcp"), "com:" + serial.announced("pty")}) {
    auto r = download(port, {"-j", "3"});
    EXPECT_EQ(r.out.rfind("current file: " + dkp + "-0003.ej\n", 0), 0u) << port << r.out;
    EXPECT_EQ(readFile(work / (dkp + "-0003.ej")), readFile(data / "ej" / (dkp + "-0003.ej")))
        << port;
  }
  EXPECT_EQ(tcp.stop(), 0);
  EXPECT_EQ(serial.stop(), 0);
}

}  // namespace
