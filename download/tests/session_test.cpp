// The downloader as a library, in this process: files go where the caller says, texts to
// the listener and never to standard output, memory ranges into a buffer, compressed
// journals unpacked to the plain transfer's bytes, and a lost link opened again.
#include "download/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "download/tests/scripted.h"
#include "gmock/gmock.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace dltest;
namespace fs = std::filesystem;

namespace {

// Everything written on file descriptor 1 while it lives.
class StdoutCapture {
 public:
  // Points descriptor 1 at a temporary file, so output that bypasses stdio is caught too. The
  // flush comes first so that text buffered earlier still goes to the real output and does not
  // count as captured.
  StdoutCapture() {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    char name[] = "/tmp/vamor-stdout.XXXXXX";
    fd_ = mkstemp(name);
    // The file lives on through its descriptor without a name, so nothing is left in /tmp if the
    // test ends early.
    unlink(name);
    dup2(fd_, STDOUT_FILENO);
  }
  // Brings standard output back when a failed ASSERT leaves the test before text() is called.
  ~StdoutCapture() { restore(); }
  std::string text() {
    // Asking for the text ends the capture; anything printed afterwards goes to the real output.
    restore();
    std::string out;
    char buf[4096];
    // Both descriptors share one file position, which stands at the end after the writes.
    lseek(fd_, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  void restore() {
    // Makes a second call harmless: the destructor runs this again after text().
    if (saved_ < 0) return;
    // Has to happen while descriptor 1 is still the file, or the buffered text would escape the
    // capture.
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int saved_ = -1, fd_ = -1;
};

std::string gzipped(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The bound is large enough for a single deflate call with Z_FINISH to complete.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

time_t mtimeOf(const fs::path& p) {
  // Zeroed so that a failed stat gives 0 and not a random time.
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mtime;
}

class SessionTest : public ::testing::Test {
 protected:
  TempDir pipeDir;
  TempDir work;
  std::optional<ScriptedPrinter> printer;
  download::Session s;
  std::string text;  // what download would have printed

  void SetUp() override {
    // The library runs in this process, so the socket directory must be set in the test's own
    // environment, and before open() is called.
    setenv("VAMOR_PIPE_DIR", pipeDir.str().c_str(), 1);
    s.listener.text = [this](std::string_view t) { text += t; };
  }
  // Runs before the members are destroyed, so the session is closed while its listener's text and
  // any printer still exist.
  void TearDown() override { download::close(&s); }
  void serve(ScriptedPrinter::Handler h) { printer.emplace(pipeDir / "vamor", std::move(h)); }
  download::JournalResult fetch(int n, const std::string& dir, bool gzip = false,
                                bool storePlain = false, unsigned long cap = 0) {
    download::JournalRequest req;
    req.number = n;
    req.gzip = gzip;
    req.storePlain = storePlain;
    req.dir = dir;
    // 0 leaves the request's own default limit in place.
    if (cap) req.maxPlainSize = cap;
    download::JournalResult r;
    // The return code is dropped; tests judge by the fields of the result.
    download::fetchJournal(&s, &req, &r);
    return r;
  }
};

TEST_F(SessionTest, FilesGoToTheGivenDirectoryAndTextsToTheListenerOnly) {
  // No zero byte: a plain chunk cannot carry one.
  std::string journal;
  // Runs through 1 to 255 again and again, so the separators, the backslash and the control
  // characters all have to survive escaping.
  for (int i = 0; i < 1500; ++i) journal += static_cast<char>(1 + i % 255);
  AnyPrinter any;
  any.ej.files[1] = {"12345678-0001.ej", journal};
  serve(std::ref(any));
  const fs::path cwd = fs::current_path();
  const auto before = entries(cwd.string());
  // Starts before open() so that the whole session is covered, and is read only after the last
  // transfer.
  StdoutCapture out;
  ASSERT_EQ(download::open(&s, "kuv:", 38400), 0);

  download::JournalResult j = fetch(1, work.str());
  EXPECT_EQ(j.written, true);
  EXPECT_EQ(j.localName, "12345678-0001.ej");
  EXPECT_EQ(j.path, work.str() + "/12345678-0001.ej");
  // Counts the journal's own bytes, not the longer escaped form.
  EXPECT_EQ(j.transferred, 1500u);
  EXPECT_EQ(readFile(work / "12345678-0001.ej"), journal);
  // The texts download -j prints, byte for byte.
  EXPECT_EQ(text, "current file: 12345678-0001.ej\n" + plainProgress(0, 1500) +
                      plainProgress(700, 1500) + plainProgress(1400, 1500) +
                      plainProgress(1500, 1500) + "\n");

  text.clear();
  download::DumpRequest dump;
  dump.memType = 2;
  dump.output = (work / "eprom.bin").string();
  download::DumpResult d;
  EXPECT_EQ(download::dumpMemory(&s, &dump, &d), 0);
  EXPECT_EQ(d.size, 0x100u);
  EXPECT_EQ(d.end, 0x100u);
  EXPECT_EQ(readFile(work / "eprom.bin"), pattern(0x100));
  EXPECT_THAT(text, ::testing::StartsWith("Dumping eprom to: " + dump.output + "\n"));

  text.clear();
  std::vector<download::JournalEntry> listed;
  EXPECT_EQ(download::listJournal(&s, &listed), 0);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "12345678-0001.ej");
  EXPECT_EQ(listed[0].size, 1500u);
  EXPECT_EQ(listed[0].date, "2026.03.14");
  EXPECT_EQ(listed[0].time, "09:26:53");
  EXPECT_EQ(text, "2026.03.14 09:26:53     1500 12345678-0001.ej\n");

  // 1 goes with a complete file here; the next line checks the content.
  EXPECT_EQ(download::fetchFile(&s, "/log/day.txt", work.str()), 1);
  EXPECT_EQ(readFile(work / "day.txt.gz"), pattern(9));
  // The journal alone takes more than its 1500 bytes on the line, because many of them travel as
  // four characters.
  EXPECT_GT(s.lineBytes, 1500u);

  // Nothing reached standard output or the working directory.
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_EQ(entries(cwd.string()), before);
  EXPECT_THAT(entries(work.str()), ElementsAre("12345678-0001.ej", "day.txt.gz", "eprom.bin"));
}

TEST_F(SessionTest, LocalFileErrorsGoToTheListener) {
  AnyPrinter any;
  any.ej.files[1] = {"12345678-0001.ej", "one"};
  serve(std::ref(any));
  std::vector<std::string> errors;
  // Lines arrive here without a line end.
  s.listener.systemError = [&](std::string_view line) { errors.emplace_back(line); };
  ASSERT_EQ(download::open(&s, "kuv:", 38400), 0);
  // The directory is not created on demand: both writers must fail and name the full path.
  const std::string missing = (work / "no-such-dir").string();
  EXPECT_FALSE(fetch(1, missing).written);
  download::DumpRequest dump;
  dump.memType = 2;
  dump.output = missing + "/eprom.bin";
  download::DumpResult d;
  EXPECT_EQ(download::dumpMemory(&s, &dump, &d), 3);
  EXPECT_THAT(errors, ElementsAre(missing + "/12345678-0001.ej: No such file or directory",
                                  missing + "/eprom.bin: No such file or directory"));
}

// A printer memory's ranges, read straight into a buffer.
TEST_F(SessionTest, ReadMemoryTakesAnyRangeAndFallsBackToHexadecimal) {
  // Another seed than the default, so these bytes cannot be mistaken for those of MemoryPrinter.
  const std::string memory = pattern(0x1000, 5);
  std::vector<std::string> blocks;  // block commands, in order
  std::string d64 = "ok";
  serve([&](const std::string& cmd) -> std::string {
    if (cmd == "DMP=2;-1") return "DMP=2;1000";
    bool b64 = startsWith(cmd, "D64=2;");
    if (!b64 && !startsWith(cmd, "DMP=2;")) return "RC=255";
    // Recorded before any refusal below, so refused blocks are listed too, while the size query
    // and other memory types are not.
    blocks.push_back(cmd);
    if (b64 && d64 == "refused") return "RC=255";
    unsigned addr = static_cast<unsigned>(atoi(cmd.c_str() + 6));
    if (addr >= memory.size()) return "RC=89";
    std::string block = memory.substr(addr, 64);
    char head[32];
    snprintf(head, sizeof head, "%s=2;%X;", b64 ? "D64" : "DMP", addr);
    return head + (b64 ? base64(block, true) : hexUpper(block));
  });
  ASSERT_EQ(download::open(&s, "kuv:", 38400), 0);
  EXPECT_EQ(download::memorySize(&s, 2), 0x1000u);

  struct Case {
    unsigned long addr;
    size_t len;
    std::vector<std::string> asked;
  };
  // For {5, 70} the second block starts at 5 + 64 = 69 and only 6 of its bytes are used. The last
  // two ranges end exactly at 0x1000 and must not cause a request beyond it.
  const Case cases[] = {
      {0, 128, {"D64=2;0", "D64=2;64"}},
      // Unaligned: the blocks start at the address, the last one is cut to the range.
      {5, 70, {"D64=2;5", "D64=2;69"}},
      {0xFF0, 16, {"D64=2;4080"}},
      {0xF80, 0x80, {"D64=2;3968", "D64=2;4032"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr);
    // Each case compares the complete list of requests, so those of the previous one must go.
    blocks.clear();
    std::vector<unsigned char> buf(c.len);
    EXPECT_EQ(download::readMemory(&s, 2, c.addr, buf.data(), buf.size()), 0);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), memory.substr(c.addr, c.len));
    EXPECT_EQ(blocks, c.asked);
  }
  std::vector<unsigned char> buf(100);
  // Past the memory's end the range does not arrive.
  EXPECT_EQ(download::readMemory(&s, 2, 0xFC0, buf.data(), buf.size()), 1);
  // Type 4 is refused in both encodings. The read after it still begins with D64, so a range that
  // fails altogether does not switch base64 off.
  EXPECT_EQ(download::readMemory(&s, 4, 0, buf.data(), buf.size()), 1);
  EXPECT_EQ(text, "");

  // Refused once, base64 is not asked for again in this session.
  d64 = "refused";
  blocks.clear();
  EXPECT_EQ(download::readMemory(&s, 2, 64, buf.data(), 100), 0);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), memory.substr(64, 100));
  // The refused block is asked for again at the same address in hexadecimal, and the rest follows
  // that way: 64 bytes at 64, then 36 from the block at 128.
  EXPECT_THAT(blocks, ElementsAre("D64=2;64", "DMP=2;64", "DMP=2;128"));
  EXPECT_TRUE(s.base64Refused);
  blocks.clear();
  EXPECT_EQ(download::readMemory(&s, 2, 0, buf.data(), 10), 0);
  EXPECT_THAT(blocks, ElementsAre("DMP=2;0"));

  // Stopped between blocks.
  s.listener.stop = [] { return true; };
  // 2 stands for a stop, apart from the 1 of a failed read.
  EXPECT_EQ(download::readMemory(&s, 2, 0, buf.data(), 100), 2);
  // Cleared so that the next read fails on the lost link and not on the stop.
  s.listener.stop = nullptr;

  // The link lost: 1, and the code says why.
  printer.reset();
  EXPECT_EQ(download::readMemory(&s, 2, 0, buf.data(), 100), 1);
  // A range the printer refuses returns 1 as well; the negative code tells the lost link apart.
  EXPECT_LT(s.answer.result.code, 0);
}

TEST_F(SessionTest, ReopenAfterTheGatewayWentAway) {
  JournalPrinter ej;
  ej.files[1] = {"1-0001.ej", "one"};
  serve(std::ref(ej));
  ASSERT_EQ(download::open(&s, "kuv:", 38400), 0);
  EXPECT_TRUE(fetch(1, work.str()).written);

  // Destroys the gateway under an open session, so the loss shows up in the next fetch.
  printer.reset();
  download::JournalResult lost = fetch(1, work.str());
  EXPECT_FALSE(lost.written);
  EXPECT_TRUE(lost.linkLost);
  EXPECT_EQ(download::reopen(&s), 1);  // no gateway yet

  // The handler holds a reference to ej, so the new gateway serves this text. Reading it back
  // proves that the second file came over the new link.
  ej.files[1].content = "one again";
  serve(std::ref(ej));
  ASSERT_EQ(download::reopen(&s), 0);
  EXPECT_TRUE(s.open);
  EXPECT_EQ(s.port, "kuv:");
  EXPECT_TRUE(fetch(1, work.str()).written);
  EXPECT_EQ(readFile(work / "1-0001.ej"), "one again");
  // The failed attempt came before this printer existed, so it has seen just the successful one.
  EXPECT_EQ(printer->connections(), 1);
}

TEST_F(SessionTest, StopEndsTheFileAndKeepsTheEarlierCopy) {
  JournalPrinter ej;
  ej.chunk = 4;
  ej.files[1] = {"1-0001.ej", "abcdefgh"};
  serve(std::ref(ej));
  writeFile(work / "1-0001.ej", "earlier copy");
  // Set before open(), which still succeeds: the stop takes effect in the transfer, after the
  // first progress line.
  s.listener.stop = [] { return true; };
  ASSERT_EQ(download::open(&s, "kuv:", 38400), 0);
  download::JournalResult r = fetch(1, work.str());
  EXPECT_TRUE(r.aborted);
  EXPECT_FALSE(r.written);
  EXPECT_EQ(text, "current file: 1-0001.ej\n" + plainProgress(0, 8) + "\n*** Aborted ***\n\n");
  // An aborted transfer still closes the journal on the printer.
  EXPECT_EQ(printer->commands().back(), "EJCL");
  EXPECT_EQ(readFile(work / "1-0001.ej"), "earlier copy");
  EXPECT_THAT(entries(work.str()), ElementsAre("1-0001.ej"));
}

// Compressed and unpacked: the file is the plain one, under the plain name; anything
// that does not unpack whole, or unpacks too large, leaves the earlier copy.
TEST_F(SessionTest, CompressedTransferUnpackedOrRefused) {
  const std::string plain = pattern(5000, 9);
  const std::string gz = gzipped(plain);
  struct Case {
    std::string what;
    std::string sent;     // the compressed file as the printer sends it
    // The limit is inclusive: 5000 bytes pass a cap of 5000 and fail one of 4999.
    unsigned long cap;    // 0: the default
    std::string stored;   // what the file holds afterwards
    std::string message;  // the error line, "" when written
  };
  // A gzip file may consist of several members, so two in a row are valid while other bytes after
  // the end are not. The trailer is 8 bytes long, so cutting 9 also takes the last byte of the
  // compressed data. The damaged case overwrites bytes 20 to 59 and keeps the length.
  const Case cases[] = {
      {"whole", gz, 0, plain, ""},
      {"two members", gzipped("abc") + gzipped("def"), 0, "abcdef", ""},
      {"exactly the cap", gz, 5000, plain, ""},
      {"one byte over the cap", gz, 4999, "earlier copy",
       "EJRZ error: unpacked file larger than 4999 bytes\n"},
      // A gzip bomb: 8 MiB of zeros in some 8 KB.
      {"bomb", gzipped(std::string(8u << 20, '\0')), 1u << 20, "earlier copy",
       "EJRZ error: unpacked file larger than 1048576 bytes\n"},
      {"cut short", gz.substr(0, gz.size() - 9), 0, "earlier copy",
       "EJRZ error: damaged compressed data\n"},
      {"damaged", gz.substr(0, 20) + std::string(40, 'x') + gz.substr(60), 0, "earlier copy",
       "EJRZ error: damaged compressed data\n"},
      {"trailing bytes", gz + "junk", 0, "earlier copy", "EJRZ error: damaged compressed data\n"},
      {"not gzip", plain, 0, "earlier copy", "EJRZ error: damaged compressed data\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JournalPrinter ej;
    // Smaller than some of the files, so that unpacking has to carry on across chunk borders.
    ej.chunk = 1024;
    ej.files[1] = {"1-0001.ej", c.sent};
    serve(std::ref(ej));
    writeFile(work / "1-0001.ej", "earlier copy");
    text.clear();
    ASSERT_EQ(download::open(&s, "kuv:", 38400), 0);
    download::JournalResult r = fetch(1, work.str(), true, true, c.cap);
    EXPECT_EQ(r.written, c.message.empty());
    // The name has no ".gz" even when unpacking fails.
    EXPECT_EQ(r.localName, "1-0001.ej");
    EXPECT_EQ(readFile(work / "1-0001.ej"), c.stored);
    // Neither a partly unpacked file nor a compressed one may stay behind.
    EXPECT_THAT(entries(work.str()), ElementsAre("1-0001.ej"));
    if (!c.message.empty()) {
      EXPECT_THAT(text, HasSubstr(c.message));
    }
    EXPECT_EQ(printer->commands().back(), "EJCZ");
    download::close(&s);
    // The handler refers to this round's ej, so the printer has to go before ej does. The next
    // round opens a new session to its own printer.
    printer.reset();
  }
}

// On the simulated printer: the compressed transfer, unpacked, stores what the plain one
// does, byte for byte and with the same time stamps, in fewer bytes on the line.
TEST(SessionOnPrinter, CompressedUnpackedEqualsPlainAndMemoryRangesMatch) {
  TempDir data, pipes, plainDir, packedDir;
  testsupport::Printer p = testsupport::makePrinter(data.path(), {"--days", "3", "--seed", "5"});
  ASSERT_EQ(p.journals.size(), 3u);
  std::string why;
  auto kuv = testsupport::startKuv({"serve", data.str()}, pipes.path(), &why);
  ASSERT_TRUE(kuv) << why;
  // This test does not use the fixture, so it sets the directory itself.
  setenv("VAMOR_PIPE_DIR", pipes.str().c_str(), 1);
  download::Session s;
  ASSERT_EQ(download::open(&s, "kuv:", 38400), 0);
  // Number 0 is the public key, which is fetched like a journal.
  for (int n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    download::JournalRequest req;
    req.number = n;
    req.dir = plainDir.str();
    download::JournalResult plain, packed;
    EXPECT_EQ(download::fetchJournal(&s, &req, &plain), 0);
    // The same request is used again with both switches on: compressed on the line, plain on disk.
    req.gzip = req.storePlain = true;
    req.dir = packedDir.str();
    EXPECT_EQ(download::fetchJournal(&s, &req, &packed), 0);
    EXPECT_EQ(packed.localName, plain.localName);
    EXPECT_EQ(readFile(packed.path), readFile(plain.path));
    EXPECT_EQ(readFile(packed.path), readFile(data / "ej" / plain.localName));
    // The second file is written later, so equal times mean that they do not come from the moment
    // of writing.
    EXPECT_EQ(mtimeOf(packed.path), mtimeOf(plain.path));
    // The size comparison is for journals and leaves out the key. There the compressed transfer
    // must take less than half the bytes.
    if (n > 0) {
      EXPECT_LT(packed.transferred * 2, plain.transferred);
    }
  }
  EXPECT_EQ(entries(packedDir.str()), entries(plainDir.str()));

  const std::string eprom = readFile(p.eprom());
  // 524288 bytes, or 0x80000; the ranges below are given in cells of 128 bytes.
  ASSERT_EQ(eprom.size(), 4096u * 128u);
  EXPECT_EQ(download::memorySize(&s, 2), eprom.size());
  struct Range {
    unsigned long addr;
    size_t len;
  };
  // The first cells, an unaligned stretch, the key package area, the very end.
  const Range ranges[] = {{0, 53 * 128}, {1000, 333}, {4080 * 128, 8 * 128}, {eprom.size() - 5, 5}};
  for (const auto& r : ranges) {
    std::vector<unsigned char> buf(r.len);
    ASSERT_EQ(download::readMemory(&s, 2, r.addr, buf.data(), buf.size()), 0) << r.addr;
    EXPECT_EQ(std::string(buf.begin(), buf.end()), eprom.substr(r.addr, r.len)) << r.addr;
  }
  // Shows that the ranges above came over in base64 and not through the hexadecimal fallback.
  EXPECT_FALSE(s.base64Refused);
  download::close(&s);
}

}  // namespace
