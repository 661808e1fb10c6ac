// The simulated printer's answers, in process: fields where the downloader reads them,
// refusals for everything it should not do, and the printer's side of the frames.
#include "gateway/simprinter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/crc.h"
#include "gateway/frameside.h"
#include "testsupport/testsupport.h"
#include "vamorctl/vamorctl.h"

namespace fs = std::filesystem;

namespace {

// An answer's fields as the downloader sees them: split at every ";", empty ones kept.
std::vector<std::string> answerFields(std::string_view answer) {
  std::vector<std::string> out;
  for (size_t at = 0; at < answer.size();) {
    size_t end = std::min(answer.find(';', at), answer.size());
    out.emplace_back(answer.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::unique_ptr<testsupport::TempDir> scratch;
fs::path root;

class Printer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = std::make_unique<testsupport::TempDir>("kuv-sim");
    root = scratch->path();
    ASSERT_FALSE(
        testsupport::makePrinter(root / "p", {"--days", "2", "--seed", "3"}).journals.empty());
    // Traps: a link inside the printer's file system that points out of it, and a
    // file beside the data directory.
    fs::create_directory_symlink("/etc", root / "p" / "fs" / "etc");
    fs::create_symlink(root / "p" / "eprom.bin", root / "p" / "fs" / "log" / "img");
    std::ofstream(root / "secret") << "secret";
  }
  static void TearDownTestSuite() { scratch.reset(); }
  kuv::SimPrinter printer{(root / "p").string()};
};

TEST_F(Printer, RefusesBadInputWithAStatusAnswer) {
  const std::pair<std::string, std::string> rows[] = {
      {"XYZ", "RC=255"},
      {"", "RC=255"},
      {"EJFS=abc", "RC=1"},
      {"EJFS=99", "RC=311"},
      {"EJFS=-1", "RC=1"},
      {"EJFS=1;2", "RC=1"},
      {"EJFS=1\\", "RC=1"},  // a backslash with no escape after it is no digit
      {"EJLS=7", "RC=1"},
      {"EJOP=3", "RC=311"},
      {"EJOP=99999999999999", "RC=1"},
      {"EJRD", "RC=312"},
      {"EJRZ", "RC=312"},
      {"EJCL", "RC=312"},
      {"DMP=7;0", "RC=1"},
      {"DMP=2;x", "RC=2"},
      {"DMP=2", "RC=1"},
      {"DMP=2;524288", "RC=89"},
      {"DMP=1;0", "RC=58"},
      {"D64=2;-1", "RC=2"},
      {"FSLS=/../..", "RC=1"},
      {"FSLS=/nowhere", "RC=1"},
      {"FSLS=/etc", "RC=1"},
      {"FSOP=../eprom.bin", "RC=1"},
      {"FSOP=log/../../secret", "RC=1"},
      {"FSOP=/etc/passwd", "RC=311"},
      {"FSOP=/log/img", "RC=311"},
      {"FSOP=/log", "RC=311"},
      {"FSOP=/", "RC=1"},
      {"FSOP=/log/day.txt\\x00x", "RC=1"},
      {"FSRD", "RC=312"},
      {"FSCL", "RC=312"},
  };
  for (auto& [cmd, want] : rows) EXPECT_EQ(printer.answer(cmd), want) << cmd;
  EXPECT_EQ(printer.answer("?LR"), "RC=312") << "the last answer again";
}

TEST_F(Printer, AnswerFieldsSitWhereTheDownloaderReadsThem) {
  std::string dkp = printer.answer("EJFS=1").substr(7, 16);
  const std::pair<const char*, const char*> rows[] = {
      {"EJLS=0", "EJLS=0;1;DKP-0001.ej;"}, {"EJLS=1", "EJLS=1;-1;DKP-0002.ej;"},
      {"EJFS=0", "EJFS=0;DKP-0000.asc;"},  {"DMP=2;-1", "DMP=2;80000"},
      {"DMP=2;1024", "DMP=2;400;"},        {"FSLS=/", "FSLS=cfg/;0;"},
      {"FSLS", "FSLS=empty/;0;"},
  };
  for (auto& [cmd, want] : rows) {
    std::string w = want;
    if (size_t at = w.find("DKP"); at != std::string::npos) w.replace(at, 3, dkp);
    EXPECT_EQ(printer.answer(cmd).substr(0, w.size()), w) << cmd;
  }
  // Dates and times as EJFS is read: "%4d.%02d.%02d" and "%02d:%02d:%02d".
  std::string fsAnswer = printer.answer("EJFS=2");
  auto fields = answerFields(fsAnswer);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[3].size(), 10u);
  EXPECT_EQ(fields[3][4], '.');
  EXPECT_EQ(fields[4].size(), 8u);
  EXPECT_EQ(fields[4][2], ':');
}

TEST_F(Printer, ChunksStayWithinTheAnswerBufferAndEndWithTheEndOffset) {
  for (const char* open : {"EJOP=2", "EJOZ=2", "FSOP=/log/day.txt"}) {
    std::string word = std::string(open).substr(0, 4);
    std::string read = word == "EJOP" ? "EJRD" : word == "EJOZ" ? "EJRZ" : "FSRD";
    auto head = answerFields(printer.answer(open));
    ASSERT_EQ(head.size(), 5u) << open;
    size_t total = std::stoul(head[3]), offset = 0;
    for (int guard = 0; guard < 1000; ++guard) {
      std::string a = printer.answer(read);
      ASSERT_LE(a.size(), kuv::kMaxAnswer) << open;
      auto f = answerFields(a.substr(5));
      ASSERT_EQ(std::stoul(f.at(0)), offset) << open;
      size_t count = std::stoul(f.at(1));
      ASSERT_LE(count, 1024u);
      if (count == 0) break;
      offset += count;
    }
    EXPECT_EQ(offset, total) << open;
    EXPECT_EQ(printer.answer(read).substr(0, 5), read + "=") << "still open at the end";
  }
}

TEST_F(Printer, FaultSwitchesChangeOnlyWhatTheyName) {
  struct Row {
    const char* label;
    kuv::PrinterFaults faults;
    // Command and the answer's start ("" for no answer at all: the printer died).
    std::vector<std::pair<std::string, std::string>> exchange;
    bool dies = false;
  };
  const Row rows[] = {
      {"no faults", {}, {{"EJOZ=1", "EJOZ=1;"}, {"EJRZ", "EJRZ=0;"}, {"D64=2;0", "D64=2;0;"}}},
      {"no gzip",
       {.noGzip = true},
       {{"EJOZ=1", "RC=255"},
        {"EJRZ", "RC=255"},
        {"EJCZ", "RC=255"},
        {"EJOP=1", "EJOP=1;"},
        {"EJRD", "EJRD=0;"},
        {"D64=2;0", "D64=2;0;"}}},
      {"no base64 dump",
       {.noD64 = true},
       {{"D64=2;0", "RC=255"}, {"DMP=2;0", "DMP=2;0;"}, {"EJOZ=1", "EJOZ=1;"}}},
      {"a journal that cannot be read",
       {.failJournal = 2},
       {{"EJOP=2", "EJOP=2;"},
        {"EJRD", "RC=302"},
        {"EJRD", "RC=302"},
        {"EJCL", "RC=0"},
        {"EJOZ=2", "EJOZ=2;"},
        {"EJRZ", "RC=302"},
        {"EJCZ", "RC=0"},
        {"EJOP=1", "EJOP=1;"},
        {"EJRD", "EJRD=0;"}}},
      {"dies at the third read",
       {.dieAfterChunks = 2},
       {{"EJRD", "RC=312"},  // nothing open: no read answered
        {"EJOP=1", "EJOP=1;"},
        {"EJRD", "EJRD=0;"},
        {"EJCL", "RC=0"},
        {"EJOZ=2", "EJOZ=2;"},
        {"EJRZ", "EJRZ=0;"},
        {"EJRZ", ""}},
       true},
      {"dies at the first read",
       {.dieAfterChunks = 0},
       {{"EJOP=1", "EJOP=1;"}, {"EJRD", ""}},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    kuv::SimPrinter p((root / "p").string(), row.faults);
    for (const auto& [cmd, want] : row.exchange) {
      std::string got = p.answer(cmd);
      if (want.empty() || want.rfind("RC=", 0) == 0) {
        EXPECT_EQ(got, want) << cmd;
      } else {
        EXPECT_EQ(got.substr(0, want.size()), want) << cmd;
      }
    }
    EXPECT_EQ(p.dead(), row.dies);
  }
}

// The bytes a chunk's data field carries: escaped text, or base64 of gzip bytes.
size_t bytesHeld(const std::string& read, const std::string& data) {
  std::string text = kuv::unescapeField(data);
  if (read == "EJRD") return text.size();
  std::vector<unsigned char> raw(text.size() + 4);
  int n = b64dec(text.c_str(), raw.data(), raw.size());
  return n < 0 ? 0 : static_cast<size_t>(n);
}

TEST_F(Printer, ACorruptJournalClaimsAByteMoreThanEachChunkHolds) {
  for (const char* open : {"EJOP=1", "EJOZ=1"}) {
    SCOPED_TRACE(open);
    kuv::SimPrinter p((root / "p").string(), {.corruptJournal = 1});
    std::string read = std::string(open).substr(0, 4) == "EJOP" ? "EJRD" : "EJRZ";
    ASSERT_EQ(p.answer(open).substr(0, 5), std::string(open).substr(0, 5));
    int chunks = 0;
    for (; chunks < 1000; ++chunks) {
      auto f = answerFields(p.answer(read).substr(5));
      ASSERT_GE(f.size(), 2u);
      if (f[1] == "0") break;  // the end answer stays as it is
      ASSERT_EQ(f.size(), 3u);
      EXPECT_EQ(std::stoul(f[1]), bytesHeld(read, f[2]) + 1) << "chunk " << chunks;
    }
    EXPECT_GT(chunks, 0);
    p.answer("EJOP=2");
    auto f = answerFields(p.answer("EJRD").substr(5));
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(std::stoul(f[1]), bytesHeld("EJRD", f[2])) << "the other journals are whole";
  }
}

TEST(FieldEscaping, RoundTripsEveryByte) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string e = kuv::escapeField(all);
  EXPECT_EQ(e.find_first_of(";=\x02\x03\r\n"), std::string::npos);
  EXPECT_EQ(kuv::unescapeField(e), all);
  EXPECT_EQ(kuv::escapeField("a;b=c\\"), "a\\x3Bb\\x3Dc\\x5C");
  EXPECT_EQ(kuv::unescapeField("\\0101\\q\\x4"), "Aq\x04");
  // Nothing follows the backslash, so no escape begins: it stays, as the library reads it.
  EXPECT_EQ(kuv::unescapeField("end\\"), "end\\");
}

// The printer's answer as the library splits it: the decoded fields.
std::vector<std::string> libraryFields(const std::string& answer) {
  AnswerRecord rec{};
  answer.copy(rec.text, VAMOR_ANSWER_LEN);
  vamorAnswer(&rec);
  std::vector<std::string> fields;
  for (int i = 0; i < rec.fieldCount; ++i) {
    fields.emplace_back(rec.fields[i].value, static_cast<size_t>(rec.fields[i].length));
  }
  return fields;
}

// A value as the library puts it into a command.
std::string libraryEscaped(const std::string& value) {
  std::vector<char> out(value.size() * 4 + 1);
  int n = vamorEncodeString(out.data(), static_cast<int>(value.size()), value.c_str());
  return std::string(out.data(), static_cast<size_t>(n));
}

// Values cross the link both ways unchanged: the library escapes a file name into FSOP and
// the simulated printer must open that very file; the printer escapes the names it lists
// and opens, and the library's split must give them back.
TEST_F(Printer, FieldValuesCrossTheLinkBothWays) {
  struct Row {
    std::string name;
    bool opens;  // a backslash separates the printer's path names, so FSOP cannot reach it
  };
  const Row rows[] = {
      {"semi;colon", true},
      {"equals=sign", true},
      {"tab\tcr\rlf\n", true},
      {std::string("\x01\x02\x03\x1F", 4), true},  // the frame's start and end bytes too
      {"high\x7F\x80\xFF", true},
      {"\\x41 stays", false},  // escaped once, decoded once
      {"\\0101", false},
      {"trailing\\", false},
  };
  fs::path dir = root / "p" / "fs" / "odd";
  fs::create_directory(dir);
  std::set<std::string> names;
  for (const Row& r : rows) {
    std::ofstream(dir / r.name) << r.name;
    names.insert(r.name);
  }

  std::set<std::string> listed;
  std::string a = printer.answer("FSLS=/odd");
  for (int guard = 0; a.rfind("FSLS=", 0) == 0 && guard < 100; ++guard) {
    auto f = libraryFields(a);
    ASSERT_EQ(f.size(), 5u) << a;
    listed.insert(f[1]);
    a = printer.answer("FSLS");
  }
  EXPECT_EQ(a, "RC=321");
  EXPECT_EQ(listed, names);

  for (const Row& r : rows) {
    if (!r.opens) continue;
    SCOPED_TRACE(libraryEscaped(r.name));
    auto f = libraryFields(printer.answer("FSOP=/odd/" + libraryEscaped(r.name)));
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0], "FSOP");
    EXPECT_EQ(f[1], "/odd/" + r.name);
    EXPECT_EQ(f[5], "/odd/" + r.name);
    EXPECT_EQ(printer.answer("FSCL"), "RC=0");
  }

  // Escapes no encoder writes, in every form the decoder knows, reach the same files.
  const std::pair<const char*, const std::string&> handWritten[] = {
      {"semi\\x3bcolon", rows[0].name},      {"semi\\X3Bcolon", rows[0].name},
      {"equals\\=sign", rows[1].name},       {"semi\\073colon", rows[0].name},
      {"semi\\00000073colon", rows[0].name}, {"\\x1\\x2\\x03\\x1f", rows[3].name},
  };
  for (const auto& [path, name] : handWritten) {
    SCOPED_TRACE(path);
    auto f = libraryFields(printer.answer(std::string("FSOP=/odd/") + path));
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[1], "/odd/" + name);
    EXPECT_EQ(printer.answer("FSCL"), "RC=0");
  }
}

struct Echo {
  std::string answer(std::string_view cmd) { return "E=" + std::string(cmd); }
};

std::string frame(const std::string& cmd, bool checksum = true) {
  std::string f = "\x02" + cmd + "\x03";
  if (!checksum) return f;
  char hex[4];
  snprintf(hex, sizeof hex, "%02x",
           crc8(reinterpret_cast<const unsigned char*>(f.data()), f.size()));
  return f + hex;
}

TEST(FrameSide, AnswersFramesAndPolls) {
  Echo echo;
  kuv::FrameSide side(&echo, {});
  EXPECT_EQ(side.feed(frame("?ST")), "\x06" + frame("E=?ST"));
  // Uppercase checksum digits are as good; a wrong checksum is refused.
  std::string upper = frame("AB");
  upper[upper.size() - 1] = static_cast<char>(toupper(upper.back()));
  upper[upper.size() - 2] = static_cast<char>(toupper(upper[upper.size() - 2]));
  EXPECT_EQ(side.feed(upper), "\x06" + frame("E=AB"));
  std::string bad = frame("AB");
  bad.back() = bad.back() == '0' ? '1' : '0';
  EXPECT_EQ(side.feed(bad), "\x15");
  EXPECT_EQ(side.feed("\x10"), "\x05");
  // A frame split over many reads, and noise before it.
  std::string split, f = "xx" + frame("SPLIT");
  for (char c : f) split += side.feed(std::string(1, c));
  EXPECT_EQ(split, "\x06" + frame("E=SPLIT"));

  kuv::FramePlan plain;
  plain.checksum = false;
  kuv::FrameSide noSum(&echo, plain);
  EXPECT_EQ(noSum.feed(frame("X", false)), "\x06" + frame("E=X", false));
}

TEST(FrameSide, FaultsShapeTheAnswers) {
  Echo echo;
  kuv::FramePlan busy;
  busy.busy = 2;
  kuv::FrameSide b(&echo, busy);
  EXPECT_EQ(b.feed(frame("A")), "\x16");
  EXPECT_EQ(b.feed("\x10"), "\x16");
  EXPECT_EQ(b.feed("\x10"), "\x05");
  EXPECT_EQ(b.feed(frame("A")), "\x06" + frame("E=A"));

  kuv::FramePlan lose;
  lose.loseEnd = kuv::Fault::once;
  kuv::FrameSide l(&echo, lose);
  EXPECT_EQ(l.feed(frame("A")),
            "\x06\x02"
            "E=A");
  EXPECT_EQ(l.feed(frame("A")), "\x06" + frame("E=A"));

  kuv::FramePlan crc;
  crc.badCrc = kuv::Fault::always;
  kuv::FrameSide c(&echo, crc);
  for (int i = 0; i < 2; ++i) {
    std::string got = c.feed(frame("A")), good = "\x06" + frame("E=A");
    EXPECT_EQ(got.size(), good.size());
    EXPECT_EQ(got.substr(0, got.size() - 2), good.substr(0, good.size() - 2));
    EXPECT_NE(got, good);
  }

  kuv::FramePlan silent;
  silent.silent = true;
  kuv::FrameSide s(&echo, silent);
  EXPECT_EQ(s.feed(frame("A") + "\x10"), "");
  EXPECT_EQ(s.framesSeen(), 1);
}

}  // namespace
