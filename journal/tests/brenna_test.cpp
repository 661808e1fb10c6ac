// brenna.lua run by the real lua5.1 from the deliverable directory, its output
// compared line for line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/tests/journal_maker.h"
#include "journal/tests/run_tool.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

struct Output {
  int status = -1;
  std::vector<std::string> out;  // stdout lines
  std::string err;
};

class Brenna : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }

  // Runs "lua5.1 brenna.lua ARGS" with the deliverable directory as working directory.
  // With "--limited" first, the interpreter runs held to 60 MB of address space.
  Output brenna(std::vector<std::string> args) {
    std::vector<std::string> argv = {LUA51, "brenna.lua"};
    if (!args.empty() && args[0] == "--limited") {
      args.erase(args.begin());
      argv = {"/bin/sh", "-c", "ulimit -v 61440 && exec \"$0\" brenna.lua \"$1\"", LUA51};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run_tool::run(argv, dir_, VAMOR_BIN_DIR);
    return {r.status, run_tool::lines(r.out), r.err};
  }

  void agreeOnDamage(const std::vector<std::string>& original, unsigned seed, int rounds);

  testsupport::TempDir tmp_{"brenna_test"};
  const fs::path dir_ = tmp_.path();
};

// The output expected for a journal whose check ends as given.
std::vector<std::string> expected(const std::string& name, const journal_maker::Journal& j,
                                  long skipped, const std::vector<std::string>& tail) {
  std::vector<std::string> out = {name};
  for (long n = 1; n <= skipped; ++n)
    out.push_back("skip:\t" + std::string(journal::trimRight(j.lines[n - 1])));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::vector<std::string> edited(const journal_maker::Journal& j, long lineNo,
                                const std::string& text) {
  auto lines = j.lines;
  lines[lineNo - 1] = text;
  return lines;
}

// The chain value a line would carry after the given (already edited) lines.
std::string computedAt(const std::vector<std::string>& lines, const journal_maker::Journal& j,
                       long chainLine) {
  std::vector<std::string> normalised;
  for (long n = j.firstContentLine; n < chainLine; ++n)
    normalised.emplace_back(journal::normalise(lines[n - 1]));
  return journal_maker::chainValue(normalised);
}

TEST_F(Brenna, GenuineJournalIsValidWithEitherLineEnd) {
  auto j = journal_maker::make({});
  auto want = expected("day.ej", j, j.firstContentLine - 1, {"ejFile is valid"});
  for (bool crlf : {true, false}) {
    write("day.ej", journal_maker::join(j.lines, crlf));
    Output r = brenna({(dir_ / "day.ej").string()});
    want[0] = (dir_ / "day.ej").string();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want) << (crlf ? "CR LF" : "LF");
  }
  EXPECT_EQ(want[1], "skip:\tCreated: 2026.05.14 07:58:02 CEST");
  EXPECT_EQ(want[8], "skip:\t");
}

TEST_F(Brenna, ChangedLinesAndTrailingBlanks) {
  auto j = journal_maker::make({});
  long first = j.chainLines[0], second = j.chainLines[1];
  auto secondDoc = edited(j, first + 3, j.lines[first + 2] + "x");
  auto firstLine = edited(j, j.firstContentLine, "@TIA=2020123457");
  auto mismatch = [&](const std::vector<std::string>& lines, long at, long lastValid) {
    return std::vector<std::string>{std::to_string(at), "orig:\t" + j.lines[at - 1].substr(6),
                                    "cals:\t" + computedAt(lines, j, at), "ejFile invalid",
                                    "last valid line is\t" + std::to_string(lastValid)};
  };
  auto blanksAdded = j.lines, blanksRemoved = j.lines;
  for (auto& l : blanksAdded) l += " \t";
  for (auto& l : blanksRemoved) l = std::string(journal::trimRight(l));
  ASSERT_NE(blanksRemoved, j.lines);  // the printer's own trailing blanks did go

  struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> tail;
  } cases[] = {
      {"line of the second document", secondDoc, mismatch(secondDoc, second, first)},
      {"first content line", firstLine, mismatch(firstLine, first, 0)},
      {"trailing blanks added", blanksAdded, {"ejFile is valid"}},
      {"trailing blanks removed", blanksRemoved, {"ejFile is valid"}},
  };
  for (const auto& c : cases) {
    for (bool crlf : {true, false}) {
      std::string name = write("day.ej", journal_maker::join(c.lines, crlf));
      Output r = brenna({name});
      auto want = expected(name, j, j.firstContentLine - 1, c.tail);
      // Trailing blanks never show in the echoed lines.
      EXPECT_EQ(r.out, want) << c.name << (crlf ? " CR LF" : " LF");
    }
  }
}

TEST_F(Brenna, FilesThatCannotBeCheckedAreNotValid) {
  auto j = journal_maker::make({});
  auto noArmor = edited(j, 6, "-----BEGIN PGP SIGNED MESSAGE----");
  std::vector<std::string> cut(j.lines.begin(), j.lines.begin() + j.signatureLine - 1);
  std::vector<std::string> noHeaderEnd(j.lines.begin(), j.lines.begin() + 7);
  std::vector<std::string> noChain(j.lines.begin(), j.lines.begin() + j.firstContentLine + 2);
  noChain.push_back("-----BEGIN PGP SIGNATURE-----");
  std::string last = std::to_string(j.chainLines.back());

  struct {
    const char* name;
    std::vector<std::string> lines;
    long skipped;
    std::string lastValid;
  } cases[] = {
      {"no signed-message line", noArmor, static_cast<long>(noArmor.size()), "0"},
      {"armor header without its blank line", noHeaderEnd, 7, "0"},
      {"signed text without a chain digest", noChain, j.firstContentLine - 1, "0"},
      {"download cut before the signature", cut, j.firstContentLine - 1, last},
  };
  for (const auto& c : cases) {
    std::string name = write("day.ej", journal_maker::join(c.lines, true));
    Output r = brenna({name});
    journal_maker::Journal damaged;
    damaged.lines = c.lines;
    auto want = expected(name, damaged, c.skipped,
                         {"ejFile invalid", "last valid line is\t" + c.lastValid});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, want) << c.name;
  }
}

// A line that runs over read blocks is read whole up to the longest line a journal may
// have; a longer one ends the reading, without being held or echoed: the file is invalid.
TEST_F(Brenna, LongLinesOverReadBlocks) {
  auto j = journal_maker::make({});
  std::vector<std::string> lines(j.lines.begin(), j.lines.begin() + 4);
  for (size_t length : {journal::kMaxLineLength - 1, journal::kMaxLineLength + 1}) {
    std::string last(length - 2, 'x');
    std::string name = write("day.ej", journal_maker::join(lines, true) + last + " \r");
    journal_maker::Journal damaged;
    damaged.lines = lines;
    damaged.lines.push_back(last);
    long echoed = length <= journal::kMaxLineLength ? 5 : 4;
    auto want = expected(name, damaged, echoed, {"ejFile invalid", "last valid line is\t0"});
    EXPECT_EQ(brenna({name}).out, want) << length;
  }

  // In the signed text too, behind lines that were checked.
  auto huge = j.lines;
  huge[static_cast<size_t>(j.chainLines[1])] += std::string(3 * journal::kMaxLineLength, ' ');
  std::string name = write("day.ej", journal_maker::join(huge, true));
  auto want =
      expected(name, j, j.firstContentLine - 1,
               {"ejFile invalid", "last valid line is\t" + std::to_string(j.chainLines[1])});
  EXPECT_EQ(brenna({name}).out, want);
}

// A huge line costs no more memory than a short one: the script, held to 60 MB of address
// space, reads a file with a 40 MB line to its verdict.
TEST_F(Brenna, HugeLineInLittleMemory) {
  auto j = journal_maker::make({});
  std::vector<std::string> lines(j.lines.begin(), j.lines.begin() + j.firstContentLine);
  std::string name = write("day.ej", journal_maker::join(lines, true) + std::string(40 << 20, 'x'));
  Output r = brenna({"--limited", name});
  ASSERT_GE(r.out.size(), 2u) << r.err;
  EXPECT_EQ(r.out.back(), "last valid line is\t0");
}

TEST_F(Brenna, EscapedMarkerAndInnerChainPrefixAreText) {
  journal_maker::Options o;
  o.extraDocumentLines = {"-----BEGIN PGP SIGNATURE-----", "after the marker",
                          "text with @REGX= inside"};
  auto j = journal_maker::make(o);
  long marker = 0;
  for (long n = 1; n <= static_cast<long>(j.lines.size()) && !marker; ++n)
    if (j.lines[n - 1] == "- -----BEGIN PGP SIGNATURE-----") marker = n;
  ASSERT_GT(marker, 0);
  ASSERT_LT(marker, j.chainLines[0]);

  // A chain digest prefix inside a line is text too; the chain digests after it are
  // still checked.
  long second = j.chainLines[1];
  auto late = edited(j, second - 1, j.lines[second - 2] + "x");
  Output lateChange = brenna({write("day.ej", journal_maker::join(late, true))});
  ASSERT_GE(lateChange.out.size(), 5u);
  EXPECT_EQ(lateChange.out[lateChange.out.size() - 5], std::to_string(second));

  std::string name = write("day.ej", journal_maker::join(j.lines, true));
  EXPECT_EQ(brenna({name}).out.back(), "ejFile is valid");

  // A change behind the escaped marker is still found.
  auto changed = edited(j, marker + 1, "after the markers");
  name = write("day.ej", journal_maker::join(changed, true));
  Output r = brenna({name});
  ASSERT_GE(r.out.size(), 3u);
  EXPECT_EQ(r.out[r.out.size() - 5], std::to_string(j.chainLines[0]));
  EXPECT_EQ(r.out.back(), "last valid line is\t0");
}

TEST_F(Brenna, MissingArgumentAndUnreadableFile) {
  Output none = brenna({});
  EXPECT_NE(none.status, 0);
  EXPECT_TRUE(none.out.empty());

  std::string missing = (dir_ / "absent.ej").string();
  Output r = brenna({missing});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, std::vector<std::string>{missing});
  EXPECT_NE(r.err.find("absent.ej"), std::string::npos);

  // A directory opens but cannot be read: no verdict either.
  Output dir = brenna({dir_.string()});
  EXPECT_NE(dir.status, 0);
  EXPECT_EQ(dir.out, std::vector<std::string>{dir_.string()});
  EXPECT_NE(dir.err.find("Is a directory"), std::string::npos) << dir.err;
}

// Damaged copies of a journal: the script and the reader library must agree on every
// line of the verdict, whatever the damage.
void Brenna::agreeOnDamage(const std::vector<std::string>& original, unsigned seed, int rounds) {
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    auto lines = original;
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      // Most damage lands in the first entries, so the check reaches it.
      size_t at = rng() % (rng() % 2 ? lines.size() : 60);
      switch (rng() % 15) {
        case 0:
          lines.erase(lines.begin() + at);
          break;
        case 1:
          lines.insert(lines.begin() + at, lines[at]);
          break;
        case 2:
          lines[at] += rng() % 2 ? "  " : "\r";
          break;
        case 3:
          if (!lines[at].empty()) lines[at][rng() % lines[at].size()] ^= 0x20;
          break;
        case 4:
          lines[at].insert(lines[at].size() / 2, 1, '\0');
          break;
        case 5:
          if (lines[at].rfind("- ", 0) == 0) lines[at].erase(0, 2);
          break;
        case 6:
          lines[at] = "- " + lines[at];
          break;
        case 7:
          lines[at].insert(lines[at].size() / 2, 1, '\r');
          break;
        case 8:
          lines.insert(lines.begin() + at, " \t ");
          break;
        case 9:  // a lone LF: the line ends there, the other way from the rest
          lines[at].insert(lines[at].size() / 2, 1, '\n');
          break;
        case 10:  // a chain digest prefix inside a line, which is no chain digest
          lines[at].insert(std::min<size_t>(lines[at].size(), rng() % 4), "@REGX=");
          if (rng() % 2) lines[at] += " ";
          break;
        case 11:  // the next chain digest escaped, or padded
          while (at + 1 < lines.size() && lines[at].rfind("@REGX=", 0) != 0) ++at;
          lines[at] = rng() % 2 ? "- " + lines[at] : lines[at] + "   ";
          break;
        case 12:  // a dash and blanks, which trims to the dash and keeps it
          lines[at] = "-" + std::string(1 + rng() % 2, ' ');
          break;
        case 13:  // more than the journal: a line, or the signed message again, at the end
          if (rng() % 2)
            lines.push_back(lines[at]);
          else
            lines.insert(lines.end(), original.begin() + 5, original.end());
          break;
        default:
          lines[at].append(70000 + rng() % 70000, static_cast<char>('a' + rng() % 3));
          break;
      }
    }
    std::string text = journal_maker::join(lines, rng() % 2);
    if (rng() % 4 == 0) text.resize(rng() % text.size());  // a cut download
    std::string name = write("day.ej", text);

    journal::ChainResult ref;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(name.c_str(), "rb"), std::fclose);
    ASSERT_EQ(journal::checkChain(f.get(), &ref), 0);
    std::vector<std::string> want = {name};
    for (const auto& s : ref.skipped) want.push_back("skip:\t" + s);
    if (ref.failedLine) {
      want.insert(want.end(), {std::to_string(ref.failedLine), "orig:\t" + ref.stored,
                               "cals:\t" + ref.computed});
    }
    if (ref.valid) {
      want.push_back("ejFile is valid");
    } else {
      want.insert(want.end(),
                  {"ejFile invalid", "last valid line is\t" + std::to_string(ref.lastValid)});
    }
    Output r = brenna({name});
    ASSERT_EQ(r.out, want) << "round " << round;
  }
}

// The journal spans several of the script's read blocks, and some damage makes lines
// longer than a block.
TEST_F(Brenna, AgreesWithTheReaderOnDamagedJournals) {
  journal_maker::Options o;
  o.documents = 160;
  auto j = journal_maker::make(o);
  ASSERT_GT(journal_maker::join(j.lines, true).size(), 3u * 65536);
  agreeOnDamage(j.lines, 7, 30);
}

// Journals of the simulated printer (kuv make-printer): genuine, edited and tampered.
class PrinterJournals : public Brenna {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir("brenna_printer");
    for (const char* which : {"genuine", "tampered"}) {
      std::vector<std::string> options = {"--days", "3", "--seed", "11"};
      if (std::string(which) == "tampered") options.insert(options.end(), {"--tamper", "2"});
      printers_[which] = testsupport::makePrinter(*dir_ / which, options);
      ASSERT_FALSE(printers_[which].journals.empty());
    }
  }
  static void TearDownTestSuite() {
    printers_.clear();
    delete dir_;
  }

  // The journal files of one printer, in day order.
  static std::vector<fs::path> journals(const char* which) { return printers_[which].journals; }

  // Lines of a journal file, which the printer writes with CR LF.
  static journal_maker::Journal read(const fs::path& p) {
    journal_maker::Journal j;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(p.c_str(), "rb"), std::fclose);
    journal::LineReader reader(f.get());
    for (std::string l; reader.next(&l);) {
      j.lines.push_back(l);
      std::string_view t = journal::trimRight(l);
      if (t == journal::kSignedMessage) j.firstContentLine = reader.number() + 3;
      if (journal::normalise(t).substr(0, 6) == "@REGX=") j.chainLines.push_back(reader.number());
      if (t == journal::kSignatureBegin) j.signatureLine = reader.number();
    }
    EXPECT_EQ(journal_maker::join(j.lines, true), run_tool::slurp(p)) << p;
    return j;
  }

  static inline testsupport::TempDir* dir_ = nullptr;
  static inline std::map<std::string, testsupport::Printer> printers_;
};

TEST_F(PrinterJournals, GenuineJournalsAreValidWithEitherLineEnd) {
  auto files = journals("genuine");
  ASSERT_EQ(files.size(), 3u);
  for (const auto& file : files) {
    auto j = read(file);
    ASSERT_GE(j.chainLines.size(), 2u) << file;
    Output crlf = brenna({file.string()});
    EXPECT_EQ(crlf.status, 0);
    EXPECT_EQ(crlf.out, expected(file.string(), j, j.firstContentLine - 1, {"ejFile is valid"}));
    std::string lf = write("lf.ej", journal_maker::join(j.lines, false));
    Output plain = brenna({lf});
    ASSERT_FALSE(plain.out.empty());
    plain.out[0] = file.string();
    EXPECT_EQ(plain.out, crlf.out) << file;
  }
}

TEST_F(PrinterJournals, EditsFoundAtTheRightChainDigest) {
  auto j = read(journals("genuine")[1]);
  long first = j.chainLines[0], second = j.chainLines[1];
  // The second document's text starts after the first chain digest and its separator.
  auto secondDoc = edited(j, first + 3, j.lines[first + 2] + "1");
  auto firstLine = edited(j, j.firstContentLine, j.lines[j.firstContentLine - 1] + "0");
  auto mismatch = [&](const std::vector<std::string>& lines, long at, long lastValid) {
    return std::vector<std::string>{std::to_string(at), "orig:\t" + j.lines[at - 1].substr(6),
                                    "cals:\t" + computedAt(lines, j, at), "ejFile invalid",
                                    "last valid line is\t" + std::to_string(lastValid)};
  };
  auto blanksAdded = j.lines, blanksRemoved = j.lines;
  for (auto& l : blanksAdded) l += "   ";
  for (auto& l : blanksRemoved) l = std::string(journal::trimRight(l));
  ASSERT_NE(blanksRemoved, j.lines);

  struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> tail;
  } cases[] = {
      {"document line of the second document", secondDoc, mismatch(secondDoc, second, first)},
      {"first content line", firstLine, mismatch(firstLine, first, 0)},
      {"trailing blanks added", blanksAdded, {"ejFile is valid"}},
      {"trailing blanks removed", blanksRemoved, {"ejFile is valid"}},
  };
  for (const auto& c : cases) {
    std::string name = write("day.ej", journal_maker::join(c.lines, true));
    EXPECT_EQ(brenna({name}).out, expected(name, j, j.firstContentLine - 1, c.tail)) << c.name;
  }

  auto noArmor = j.lines;
  noArmor.erase(noArmor.begin() + j.firstContentLine - 4);
  std::string name = write("day.ej", journal_maker::join(noArmor, true));
  journal_maker::Journal damaged;
  damaged.lines = noArmor;
  EXPECT_EQ(brenna({name}).out, expected(name, damaged, static_cast<long>(noArmor.size()),
                                         {"ejFile invalid", "last valid line is\t0"}));
}

TEST_F(PrinterJournals, TamperedJournalFailsAfterTheChangedLine) {
  auto genuine = read(journals("genuine")[1]);
  auto tampered = read(journals("tampered")[1]);
  ASSERT_EQ(genuine.lines.size(), tampered.lines.size());
  long changed = 0;
  for (long n = 1; n < genuine.signatureLine && !changed; ++n)
    if (genuine.lines[n - 1] != tampered.lines[n - 1]) changed = n;
  ASSERT_GT(changed, genuine.firstContentLine);
  long failing = 0, lastValid = 0;
  for (long c : genuine.chainLines) {
    if (c < changed) lastValid = c;
    if (c > changed && !failing) failing = c;
  }
  ASSERT_GT(failing, 0);

  Output r = brenna({journals("tampered")[1].string()});
  auto tail =
      std::vector<std::string>(r.out.end() - std::min<size_t>(r.out.size(), 5), r.out.end());
  ASSERT_EQ(tail.size(), 5u);
  EXPECT_EQ(tail[0], std::to_string(failing));
  EXPECT_EQ(tail[1], "orig:\t" + tampered.lines[failing - 1].substr(6));
  EXPECT_EQ(tail[3], "ejFile invalid");
  EXPECT_EQ(tail[4], "last valid line is\t" + std::to_string(lastValid));
  // The other days of the tampered printer are untouched.
  EXPECT_EQ(brenna({journals("tampered")[0].string()}).out.back(), "ejFile is valid");
}

TEST_F(PrinterJournals, AgreesWithTheReaderOnDamagedJournals) {
  agreeOnDamage(read(journals("genuine")[2]).lines, 9, 15);
}

}  // namespace
