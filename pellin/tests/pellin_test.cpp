/*
 * Checks dumpRecords in process and the built program from outside. The in-process tests build
 * journal lines with tr() and lines(), feed them through temporary files with dump(), and compare
 * status, output and messages exactly. The PellinProgram tests run the executable on files in a
 * temporary directory and look at its exit status, streams and the ".txt" file it leaves. The last
 * test compares that file with a second decoder built on other library calls.
 */
#include "pellin/pellin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "journal/tests/journal_maker.h"
#include "journal/tests/run_tool.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// What one dumpRecords call returned, wrote as records and wrote as messages.
struct Dump {
  int status;
  std::string out, msg;
};

// Writing leaves the position at the end, hence the rewind. The character stays an int until it is
// compared, so a 0xFF byte is not mistaken for EOF.
std::string contents(std::FILE* f) {
  std::rewind(f);
  std::string s;
  for (int c; (c = std::getc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

// Runs dumpRecords over a journal held in memory. The three temporary files are closed by their
// FilePtr on return, after contents() has copied them.
Dump dump(const std::string& journal) {
  FilePtr in(std::tmpfile(), std::fclose), out(std::tmpfile(), std::fclose),
      msg(std::tmpfile(), std::fclose);
  // The explicit length lets a journal with zero bytes through whole.
  std::fwrite(journal.data(), 1, journal.size(), in.get());
  // A stream that was just written must be repositioned before it is read; this also puts
  // dumpRecords at the first line.
  std::rewind(in.get());
  int status = pellin::dumpRecords(in.get(), out.get(), msg.get());
  return {status, contents(out.get()), contents(msg.get())};
}

// Joins with LF ends; the CR LF tests call join with true instead.
std::string lines(const std::vector<std::string>& l) {
  return journal_maker::join(l, false);
}

// One record as its "@TR=" lines. Two results put directly after each other form a single run, so
// tests that want two records place another line between them.
std::vector<std::string> tr(const std::string& record) {
  return journal_maker::packed(journal::Group::Transactions, record);
}

// Lets the tables below chain line lists. The left list is taken by value, so the caller's own
// list stays as it was.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A record whose base64 text carries "=" padding, so more text after it is ignored.
std::string paddedRecord() {
  // Padding depends on the compressed length modulo 3, which can't be chosen directly, so the
  // record grows by one "x" until its last line ends in "=".
  for (std::string r = "1;pad;\n";; r += "x") {
    auto l = tr(r);
    if (l.back().back() == '=') return r;
  }
}

// The base64 text of a zlib stream of data, in one line of any length.
std::string oneLine(const std::string& data) {
  // The four characters dropped from the front of a line are its "@TR=", which is put back once
  // before the joined text.
  std::string text;
  for (const auto& l : tr(data)) text += l.substr(4);
  return "@TR=" + text;
}

// Bytes that zlib hardly shrinks, so their base64 text is long.
std::string noisy(size_t n) {
  std::string s(n, '\0');
  // The shift and the product bind tighter than the "^". For i = 1 this is 989 ^ 31 = 962, cut to
  // the byte 0xC2. The result is the same on each run, so the line counts asserted below stay
  // stable.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919) >> 3 ^ i * 31);
  return s;
}

// Two intact records with different contents, so the output shows which one was written and in
// what order.
const std::string kA = "1;1;2026.05.14;\n2;Tovar;100;1;A;\n";
const std::string kB = "1;2;2026.05.14;\n9;250;\n";

// Input that must pass without a message: a run of "@TR=" lines is one record, and a line with
// another beginning ends it.
TEST(Pellin, RecordRunsAndWhatIsNotARecord) {
  std::string longRecord = noisy(120);
  // These checks guard the cases' premises: if packing gave other line counts, "split over three
  // lines" would no longer test a split.
  ASSERT_EQ(tr(longRecord).size(), 3u);
  std::string twoLines = noisy(60);
  ASSERT_EQ(tr(twoLines).size(), 2u);
  // The joined form must stay within the line limit, or the one-line case would be skipped as too
  // long.
  ASSERT_LE(oneLine(twoLines).size(), pellin::kMaxLine);
  std::string pad = paddedRecord();

  // In the "=" case the lines of pad and kB touch, so they are gathered as one run and the text
  // after the padding is dropped. In the "@TR" case the altered lines fail the prefix test and
  // merely end the run of kA. Runs of bare "@TR=" lines gather no text and count as success.
  struct {
    const char* name;
    std::vector<std::string> lines;
    std::string out;
  } cases[] = {
      {"no records", {"Created: x", "@REG0=eJxjYAAAAAQAAQ==", "MF "}, ""},
      {"two records separated by a line", tr(kA) + std::vector<std::string>{"- ---"} + tr(kB),
       kA + kB},
      {"record split over three lines", tr(longRecord), longRecord},
      {"record split over two lines", tr(twoLines), twoLines},
      {"the same record on one line", {oneLine(twoLines)}, twoLines},
      {"record at the end of the file", std::vector<std::string>{"x"} + tr(kA), kA},
      {"\"=\" ends the decoding of its run", tr(pad) + tr(kB), pad},
      {"@TR without \"=\" and other cases are no records",
       tr(kA) + std::vector<std::string>{"@TR" + tr(kB)[0].substr(4), "@tr=" + tr(kB)[0].substr(4),
                                         "@Tr=" + tr(kB)[0].substr(4)},
       kA},
      {"empty record lines are passed over", {"@TR=", "@TR=", "x"}, ""},
  };
  for (const auto& c : cases) {
    Dump d = dump(lines(c.lines));
    EXPECT_EQ(d.status, pellin::PELLIN_OK) << c.name << "\n" << d.msg;
    EXPECT_EQ(d.out, c.out) << c.name;
    EXPECT_EQ(d.msg, "") << c.name;
  }
}

// The "MF " line keeps kA and kB apart. A carriage return left on a line would reach the base64
// text and spoil the record.
TEST(Pellin, CrLfInputReadsLikeLf) {
  auto l = tr(kA) + std::vector<std::string>{"MF "} + tr(kB);
  Dump d = dump(journal_maker::join(l, true));
  EXPECT_EQ(d.status, pellin::PELLIN_OK);
  EXPECT_EQ(d.out, kA + kB);
}

// A damaged record costs itself alone: the status becomes PELLIN_SKIPPED, one message names it,
// and its intact neighbours still come out.
TEST(Pellin, DamagedRecordsAreNamedAndSkipped) {
  std::string big(70000, 'a');  // inflates past the 65536-byte area
  // The first line of kA's base64 text, which the cases below damage or cut.
  std::string text = tr(kA)[0].substr(4);
  std::string longText(pellin::kMaxRecordText - 4, 'A');
  std::vector<std::string> overLimit;
  for (size_t at = 0; at < longText.size() + 8; at += 64)
    overLimit.push_back("@TR=" + longText.substr(0, 64));

  // Faults are found at different stages: line length and total size while gathering, the alphabet
  // while decoding, the rest while inflating. "@TR=====" holds the text "====", which is not
  // empty, so it is not passed over like a bare "@TR=" line.
  struct {
    const char* name;
    std::vector<std::string> bad;
    const char* why;
  } cases[] = {
      {"character outside the alphabet",
       {"@TR=" + text.substr(0, 10) + "*" + text.substr(10)},
       "its base64 text holds a character outside the alphabet"},
      {"zero byte in the text",
       {"@TR=" + text.substr(0, 10) + std::string(1, '\0') + text.substr(10)},
       "its base64 text holds a character outside the alphabet"},
      {"not a zlib stream", {"@TR=QUJDREVGR0g="}, "it does not inflate"},
      {"cut zlib stream", {"@TR=" + text.substr(0, 20)}, "it does not inflate"},
      {"only padding", {"@TR====="}, "it does not inflate"},
      {"line over 126 characters",
       {oneLine(noisy(100))},
       "it has a line longer than 126 characters"},
      {"text over 65535 characters", overLimit, "its base64 text is longer than 65535 characters"},
      {"inflates over 65536 bytes", tr(big), "it inflates to more than 65536 bytes"},
  };
  for (const auto& c : cases) {
    // More than 130 characters with the prefix means the base64 text alone is over 126 too.
    ASSERT_GT(oneLine(noisy(100)).size(), 130u);
    // The "sep" lines keep the bad record from joining the run of either neighbour.
    auto all =
        tr(kA) + std::vector<std::string>{"sep"} + c.bad + std::vector<std::string>{"sep"} + tr(kB);
    Dump d = dump(lines(all));
    EXPECT_EQ(d.status, pellin::PELLIN_SKIPPED) << c.name;
    EXPECT_EQ(d.out, kA + kB) << c.name;  // the records around it are written
    std::string line = std::to_string(tr(kA).size() + 2);
    EXPECT_EQ(d.msg, "pellin: record at line " + line + " skipped: " + c.why + "\n") << c.name;
  }
}

// Uses a generated journal in which records lie among other lines. The expected output is the
// plain concatenation of its records, as dumpRecords puts nothing between them.
TEST(Pellin, RecordsOfAJournalAreThoseThePrinterPacked) {
  journal_maker::Options o;
  o.documents = 6;
  auto j = journal_maker::make(o);
  // Too few records would make the comparison below prove little.
  ASSERT_GE(j.records.size(), 3u);
  std::string all;
  for (const auto& r : j.records) all += r;
  Dump d = dump(journal_maker::join(j.lines, true));
  EXPECT_EQ(d.status, pellin::PELLIN_OK);
  EXPECT_EQ(d.out, all);
}

// The program itself: usage, perror form, the output file beside the input.
class PellinProgram : public ::testing::Test {
 protected:
  // Starts the built tool with args after its path and returns the exit status; the strings in out
  // and err are replaced on each call.
  int run(const std::vector<std::string>& args, std::string* out, std::string* err) {
    std::vector<std::string> argv = {testsupport::tool("pellin")};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunResult r = testsupport::run(argv);
    *out = std::move(r.out);
    *err = std::move(r.err);
    return r.status;
  }

  static std::string read(const fs::path& p) { return testsupport::readFile(p); }

  // Must stay declared before dir_, which is initialised from it: members are initialised in the
  // order of declaration.
  testsupport::TempDir tmp_{"pellin_test"};
  const fs::path dir_ = tmp_.path();
};

// Each refusal exits with 1, and the missing file and the directory leave no output file behind.
TEST_F(PellinProgram, UsageMissingFileAndLongName) {
  std::string out, err;
  // Without a file name the usage goes to standard output, not to standard error.
  EXPECT_EQ(run({}, &out, &err), 1);
  EXPECT_EQ(out, "usage: pellin filename\n");

  std::string missing = (dir_ / "absent.ej").string();
  EXPECT_EQ(run({missing}, &out, &err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, missing + ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(missing + ".txt"));

  EXPECT_EQ(run({dir_.string()}, &out, &err), 1);  // opens, but cannot be read
  EXPECT_EQ(err, dir_.string() + ": Is a directory\n");
  EXPECT_FALSE(fs::exists(dir_.string() + ".txt"));

  // 120 characters in the last name alone exceed the limit of 115, whatever the temporary
  // directory is called. The file is really created, so the refusal comes from the length and not
  // from a failed open.
  std::string longName = (dir_ / std::string(120, 'j')).string();
  std::ofstream(longName) << "x\n";
  EXPECT_EQ(run({longName}, &out, &err), 1);
  EXPECT_EQ(out, "pellin: file name longer than 115 characters\n");
}

// The output name is the input name plus ".txt", and an earlier output file is emptied when it is
// opened.
TEST_F(PellinProgram, WritesBesideTheInputAndTruncatesFirst) {
  std::string name = (dir_ / "1234567890123456-0001.ej").string();
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // tool starts. With no line between kA and kB, decoding stops at the padding or inflating stops
  // at the end of kA's stream.
  std::ofstream(name, std::ios::binary) << journal_maker::join(tr(kA) + tr(kB), true);
  // 45 characters against the 33 of kA: without truncation a stale tail would remain.
  std::ofstream(name + ".txt") << "stale content that is longer than the records";
  std::string out, err;
  // Arguments after the file name are not looked at.
  EXPECT_EQ(run({name, "ignored"}, &out, &err), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(read(name + ".txt"), kA);  // one run of lines: one record, "=" or not

  // A run whose sole record is damaged exits with 2 and still leaves an output file, now empty.
  // The message is expected on standard output, where the program sends them.
  std::ofstream(name, std::ios::binary) << "@TR=****\r\n";
  EXPECT_EQ(run({name}, &out, &err), 2);
  EXPECT_EQ(read(name + ".txt"), "");
  EXPECT_EQ(
      out,
      "pellin: record at line 1 skipped: its base64 text holds a character outside the alphabet\n");
}

// The records of the simulated printer's journals, decoded here another way: OpenSSL's
// base64 block decoder and zlib's streaming inflate.
std::string independentlyUnpacked(const std::string& journal) {
  // Gathers "@TR=" lines in text and unpacks them when another line or the end of the journal
  // closes the run. It shares no decoding code with the tool, so an error in the tool's base64
  // decoder would show as a difference.
  std::string all, text;
  std::istringstream in(journal);
  auto unpack = [&]() {
    if (text.empty()) return;
    size_t end = text.find('=');
    // Without "=" end is npos and the whole text is taken.
    std::string body = text.substr(0, end);
    while (body.size() % 4) body += '=';  // EVP_DecodeBlock wants whole groups
    std::string packed(body.size(), '\0');
    // The count includes the zero bytes that stand for padding: "QUI=" gives 3, not 2. They do no
    // harm, since inflate stops at the end of the zlib stream before them.
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(packed.data()),
                            reinterpret_cast<const unsigned char*>(body.data()),
                            static_cast<int>(body.size()));
    EXPECT_GT(n, 0);
    // The expectation above doesn't stop the test, so a -1 must not become a huge size here.
    packed.resize(static_cast<size_t>(std::max(n, 0)));
    // Zeroed because inflateInit reads the allocator fields; null selects zlib's own allocator.
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    char out[4096];
    int rc;
    // Repeats while inflate has more to give. A 5000-byte record arrives as 4096 and then 904
    // bytes. A cut stream ends the loop with an error code instead, which the check after it
    // reports.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      rc = inflate(&z, Z_NO_FLUSH);
      all.append(out, sizeof out - z.avail_out);
    } while (rc == Z_OK);
    EXPECT_EQ(rc, Z_STREAM_END);
    inflateEnd(&z);
    text.clear();
  };
  for (std::string l; std::getline(in, l);) {
    // getline removes the LF but leaves the CR of a CR LF end.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.rfind("@TR=", 0) == 0)
      text += l.substr(4);
    else
      unpack();
  }
  // A run that reaches the end of the journal has no later line to close it.
  unpack();
  return all;
}

// Journals come from the simulated printer, and the tool must exit with 0, so not one record may
// be skipped.
TEST_F(PellinProgram, RecordsOfThePrintersJournals) {
  std::string out, err;
  const testsupport::Printer printer =
      testsupport::makePrinter(dir_ / "printer", {"--days", "2", "--seed", "3"});
  int journals = 0;
  for (const fs::path& journal : printer.journals) {
    ++journals;
    std::string name = journal.string();
    ASSERT_EQ(run({name}, &out, &err), 0) << out << err;
    std::string dumped = read(name + ".txt");
    // Byte for byte, so a missing, extra or reordered record fails.
    EXPECT_EQ(dumped, independentlyUnpacked(read(name))) << name;
    // Records are lines of ";"-separated fields led by a record type number.
    ASSERT_FALSE(dumped.empty()) << name;
    EXPECT_EQ(dumped.back(), '\n');
    for (const auto& line : run_tool::lines(dumped))
      EXPECT_TRUE(!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
                  line.find(';') != std::string::npos)
          << line;
  }
  // Without this count the test would pass on an empty list, as the loop would check nothing.
  EXPECT_EQ(journals, 2);
}

}  // namespace
