/*
 * Tests the journal readers from single lines up to whole files. Small hand-written inputs pin
 * down line splitting, normalising, value parsing and file names, while journals from
 * journal_maker serve the chain and layout tests. Those take a genuine journal, change a copy of
 * its lines, join them and run the check on a temporary file. Expected chain digests come from the
 * maker's own computation, so reader and writer are not merely compared with each other. Line
 * numbers count from 1 and vector indexes from 0, which is why many lookups subtract one.
 */
#include "journal/journal.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "journal/filename.h"
#include "journal/tests/journal_maker.h"

namespace {

using journal_maker::memoryFile;

// A return of 0 from checkChain says that the check ran, not that the chain is good; the verdict
// is in the result, and broken journals pass this expectation too. EXPECT is used because a gtest
// ASSERT cannot stand in a function that returns a value.
journal::ChainResult chainOf(const std::string& text) {
  journal::ChainResult r;
  auto f = memoryFile(text);
  EXPECT_EQ(journal::checkChain(f.get(), &r), 0);
  return r;
}

// Blanks, tabs and CRs go from the end only, so a leading blank stays. Normalising then takes off
// one "- ", which turns an escaped line of dashes back into the printed one.
TEST(Normalise, TrailingSpaceAndOneDashEscape) {
  struct {
    std::string in, trimmed, normalised;
  } cases[] = {
      {"MF ", "MF", "MF"},
      {"abc \t\r\r", "abc", "abc"},
      {"   ", "", ""},
      {"", "", ""},
      {"- " + std::string(44, '-'), "- " + std::string(44, '-'), std::string(44, '-')},
      {"- - zlava", "- - zlava", "- zlava"},  // only one escape comes off
      {"-- x", "-- x", "-- x"},
      {"- ", "-", "-"},  // trimmed first, so no "- " is left to remove
      {" x y ", " x y", " x y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(journal::trimRight(c.in), c.trimmed) << c.in;
    EXPECT_EQ(journal::normalise(c.in), c.normalised) << c.in;
  }
}

TEST(LineReader, LineEndsZeroBytesAndLastLine) {
  // The length 16 is given because the text contains a zero byte, at which a plain C string would
  // stop.
  auto f = memoryFile(std::string("a\r\nb\n\nc\0d\r\r\nlast", 16));
  journal::LineReader reader(f.get());
  std::string line;
  // One CR goes with the LF, so of the two CRs after "d" the first stays in the line. The last
  // line counts although nothing ends it.
  const std::string want[] = {"a", "b", "", std::string("c\0d\r", 4), "last"};
  const long long ends[] = {3, 5, 6, 12, 16};  // byte offsets after each line and its end
  for (size_t i = 0; i < std::size(want); ++i) {
    ASSERT_TRUE(reader.next(&line));
    EXPECT_EQ(line, want[i]);
    EXPECT_EQ(reader.consumed(), ends[i]);
  }
  EXPECT_EQ(reader.number(), 5);
  EXPECT_FALSE(reader.next(&line));
  EXPECT_FALSE(reader.failed());
  EXPECT_FALSE(reader.tooLong());
}

TEST(LineReader, LongestLineAndOneByteMore) {
  const std::string longest(journal::kMaxLineLength - 1, 'x');
  // With its CR the first line has exactly kMaxLineLength bytes before the LF and is accepted. The
  // second has kMaxLineLength + 1 and is refused.
  auto f = memoryFile(longest + "\r\n" + longest + "xy\nafter\n");
  journal::LineReader reader(f.get());
  std::string line;
  ASSERT_TRUE(reader.next(&line));
  EXPECT_EQ(line, longest);
  EXPECT_FALSE(reader.next(&line));  // the reading ends there, nothing after it is read
  EXPECT_TRUE(reader.tooLong());
  EXPECT_FALSE(reader.next(&line));
  // The refused line is not counted, so the number stays at the last line delivered.
  EXPECT_EQ(reader.number(), 1);
}

// A reader that must see the whole stream takes a longer line in parts of kMaxLineLength,
// each with the line's number; the line's end comes with its last part, also where a CR LF
// stands just past a part.
TEST(LineReader, LongLinesInPartsTheirEndWithTheLast) {
  const std::string full(journal::kMaxLineLength, 'x');
  auto f = memoryFile(full + "\r\n" + "a\n" + "z" + full + full + "\r");
  journal::LineReader reader(f.get(), journal::kJournalLineParts);
  const long long n = static_cast<long long>(full.size());
  struct {
    std::string part;
    bool partial;
    std::string_view end;
    long number;
    long long consumed;
  } want[] = {
      {full, true, "", 1, n},
      {"", false, "\r\n", 1, n + 2},
      {"a", false, "\n", 2, n + 4},
      {"z" + full.substr(1), true, "", 3, 2 * n + 4},
      {full, true, "", 3, 3 * n + 4},
      {"x", false, "\r", 3, 3 * n + 6},  // the CR that ends the stream
  };
  std::string line;
  for (const auto& w : want) {
    ASSERT_TRUE(reader.next(&line)) << w.consumed;
    // Compared as a bool, so a failure prints the offset and not two parts of kMaxLineLength
    // bytes.
    EXPECT_TRUE(line == w.part) << w.consumed;
    EXPECT_EQ(reader.partial(), w.partial) << w.consumed;
    EXPECT_EQ(reader.lineEnd(), w.end) << w.consumed;
    EXPECT_EQ(reader.number(), w.number) << w.consumed;
    EXPECT_EQ(reader.consumed(), w.consumed);
  }
  EXPECT_FALSE(reader.next(&line));
  EXPECT_FALSE(reader.tooLong());
}

// The digests are taken over normalised lines, so the line end of the file must not matter. The
// lines before the signed text are reported as skipped, which makes firstContentLine - 1 of them.
TEST(Chain, GenuineJournalIsValidWithEitherLineEnd) {
  auto j = journal_maker::make({});
  ASSERT_GE(j.chainLines.size(), 3u);
  for (bool crlf : {true, false}) {
    auto r = chainOf(journal_maker::join(j.lines, crlf));
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.failedLine, 0);
    EXPECT_EQ(r.lastValid, j.chainLines.back());
    EXPECT_EQ(r.chainLines, static_cast<long>(j.chainLines.size()));
    EXPECT_EQ(r.skipped.size(), static_cast<size_t>(j.firstContentLine - 1));
  }
}

// The digest runs from the first signed line up to the line before the first "@REGX=" line, so it
// takes in the identity records as well as the first document.
TEST(Chain, FirstChainDigestCoversTheFirstEntry) {
  auto j = journal_maker::make({});
  std::vector<std::string> normalised;
  for (long n = j.firstContentLine; n < j.chainLines[0]; ++n)
    normalised.emplace_back(journal::normalise(j.lines[n - 1]));
  EXPECT_EQ("@REGX=" + journal_maker::chainValue(normalised), j.lines[j.chainLines[0] - 1]);
}

TEST(Chain, ChangesAndDamage) {
  auto j = journal_maker::make({});
  // The line after a chain line is a separator and the next document starts one further on, so
  // first + 3 is the second printed line of the second document. Its text has index first + 2.
  long first = j.chainLines[0], second = j.chainLines[1];
  auto edited = [&](long lineNo, const std::string& text) {
    auto lines = j.lines;
    lines[lineNo - 1] = text;
    return lines;
  };
  // Keeps the given number of lines from the start, so truncated(second - 1) ends just before the
  // second chain line.
  auto truncated = [&](long lines) {
    return std::vector<std::string>(j.lines.begin(), j.lines.begin() + lines);
  };
  // failedLine is set only by a digest that does not match. A journal cut short is invalid with
  // failedLine 0, and lastValid then tells how far the chain held: cut before the signature, it is
  // still the last chain line.
  struct {
    const char* name;
    std::vector<std::string> lines;
    bool valid;
    long lastValid, failedLine;
  } cases[] = {
      {"line of second document", edited(first + 3, j.lines[first + 2] + "x"), false, first,
       second},
      {"first content line", edited(j.firstContentLine, "@TIA=2020123457"), false, 0, first},
      {"trailing blanks added", edited(first + 3, j.lines[first + 2] + "  \t"), true,
       j.chainLines.back(), 0},
      {"cut before the signature", truncated(j.signatureLine - 1), false, j.chainLines.back(), 0},
      {"cut inside the second entry", truncated(second - 1), false, first, 0},
      {"no signed-message line", edited(6, "-----BEGIN PGP SIGNED MESSAGE----"), false, 0, 0},
      {"armor header never ends", truncated(7), false, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = chainOf(journal_maker::join(c.lines, true));
    EXPECT_EQ(r.valid, c.valid) << c.name;
    EXPECT_EQ(r.lastValid, c.lastValid) << c.name;
    EXPECT_EQ(r.failedLine, c.failedLine) << c.name;
  }
  auto r = chainOf(journal_maker::join(edited(first + 3, j.lines[first + 2] + "x"), true));
  // stored is the value without its "@REGX=" prefix, taken from the chain line that failed and not
  // from the changed line.
  EXPECT_EQ("@REGX=" + r.stored, j.lines[second - 1]);
  EXPECT_EQ(r.computed.size(), 28u);
  EXPECT_NE(r.computed, r.stored);
}

// A mismatch names the entry whose chain digest failed, by its number in the day and its
// first printed line: records and separators before that line belong to the entry's frame.
TEST(Chain, MismatchNamesTheDocumentOfTheChange) {
  journal_maker::Options o;
  o.documents = 4;
  auto j = journal_maker::make(o);
  const long firstDocument = j.firstContentLine + 6;  // five identity records, a separator
  // Later documents start two lines after the previous chain line, past the separator: document 3
  // starts at chainLines[1] + 2.
  auto startOf = [&](int document) {
    return document == 1 ? firstDocument : j.chainLines[static_cast<size_t>(document - 2)] + 2;
  };
  // A changed identity record counts towards document 1, since the first digest covers it, yet the
  // line reported is the document's first printed one. The line just before a chain line is the
  // last register slice.
  struct {
    const char* name;
    long changed;  // line number
    int document;
  } cases[] = {
      {"identity record", j.firstContentLine, 1},
      {"first printed line of the first document", firstDocument, 1},
      {"inside the second document", startOf(2) + 2, 2},
      {"register slice of the third entry", j.chainLines[2] - 1, 3},
      {"the closing report", startOf(4) + 2, 4},
  };
  for (const auto& c : cases) {
    auto lines = j.lines;
    // An appended letter survives normalising, which added blanks would not.
    lines[static_cast<size_t>(c.changed - 1)] += "x";
    auto r = chainOf(journal_maker::join(lines, true));
    EXPECT_EQ(r.failedLine, j.chainLines[static_cast<size_t>(c.document - 1)]) << c.name;
    EXPECT_EQ(r.changedDocument, c.document) << c.name;
    long start = startOf(c.document);
    EXPECT_EQ(r.changedDocumentLine, start) << c.name;
    // The expected text is taken from the changed lines, because in one case the changed line is
    // itself the first printed one.
    std::string text(journal::normalise(lines[static_cast<size_t>(start - 1)]));
    EXPECT_EQ(r.changedDocumentText, text) << c.name;
  }
  EXPECT_EQ(chainOf(journal_maker::join(j.lines, true)).changedDocument, 0);
}

// `text` as the signed text of a journal: the maker's header and signature block around it.
std::vector<std::string> framed(const std::vector<std::string>& text) {
  auto j = journal_maker::make({});
  std::vector<std::string> lines(j.lines.begin(), j.lines.begin() + j.firstContentLine - 1);
  lines.insert(lines.end(), text.begin(), text.end());
  lines.insert(lines.end(), j.lines.begin() + j.signatureLine - 1, j.lines.end());
  return lines;
}

TEST(Chain, NoChainDigestAndEscapedMarker) {
  // A complete layout is not enough: with no chain digest in the text there is nothing to confirm,
  // and the journal is not valid.
  EXPECT_FALSE(chainOf(journal_maker::join(framed({"@TIA=1"}), true)).valid);

  // An escaped marker is document text: the check runs on and finds the changed line.
  auto escaped = framed(
      {"- -----BEGIN PGP SIGNATURE-----", "@TIA=1", "@REGX=" + journal_maker::chainValue({"x"})});
  auto r = chainOf(journal_maker::join(escaped, false));
  EXPECT_FALSE(r.valid);
  // The "@REGX=" line is the third line of the text: 8 + 3 = 11. A marker taken for the real one
  // would have ended the check before it.
  EXPECT_EQ(r.failedLine, 11);
  escaped[10] = "@REGX=" + journal_maker::chainValue({"-----BEGIN PGP SIGNATURE-----", "@TIA=1"});
  EXPECT_TRUE(chainOf(journal_maker::join(escaped, false)).valid);
}

// The journal layout, nothing more and nothing less: what is outside the one signed
// message is covered by no signature, so a file that carries more is no journal.
TEST(Layout, OnlyTheJournalsOwnLayoutFits) {
  auto j = journal_maker::make({});
  const long signature = j.signatureLine - 1;  // index of the signature marker
  // Inserts before a 0-based index, so passing firstContentLine, a line number, puts the new line
  // just after the first signed one. The size of the journal as index appends.
  auto with = [&](long at, std::vector<std::string> inserted) {
    auto lines = j.lines;
    lines.insert(lines.begin() + at, inserted.begin(), inserted.end());
    return lines;
  };
  auto without = [&](long at) {
    auto lines = j.lines;
    lines.erase(lines.begin() + at);
    return lines;
  };
  auto replaced = [&](long at, const std::string& text) {
    auto lines = j.lines;
    lines[static_cast<size_t>(at)] = text;
    return lines;
  };
  auto blanksAdded = j.lines;
  for (auto& l : blanksAdded) l += " \t";
  // Index 5 is the signed-message marker, so second holds a whole further message with its
  // signature and closing line, but no header.
  std::vector<std::string> second(j.lines.begin() + 5, j.lines.end());
  auto twice = j.lines;
  twice.insert(twice.end(), second.begin(), second.end());
  auto message = with(5, {"-----BEGIN PGP MESSAGE-----", "", "owGbwMvMwCE=", "=abcd",
                          "-----END PGP MESSAGE-----", ""});

  // Missing lines leave the layout incomplete without breaking it, so behind is false for them. It
  // is true only where a surplus line comes after the signature block has ended, as with a second
  // message appended to the file.
  struct {
    const char* name;
    std::vector<std::string> lines;
    int layout;
    bool behind;  // it breaks only behind the signature block
  } cases[] = {
      {"genuine", j.lines, 1, false},
      {"trailing blanks on every line", blanksAdded, 1, false},
      {"a line after the closing line", with(static_cast<long>(j.lines.size()), {"x"}), 0, true},
      {"a blank line after the closing line", with(static_cast<long>(j.lines.size()), {""}), 0,
       true},
      {"no closing line", without(static_cast<long>(j.lines.size()) - 1), 0, false},
      {"a second header line", with(1, {"UID: mf.1@x"}), 0, false},
      {"a message before the signed one", message, 0, false},
      {"a second signed message", twice, 0, true},
      {"an unescaped dash line in the text", with(j.firstContentLine, {"-----END PGP X-----"}), 0,
       false},
      {"a bare dash in the text", with(j.firstContentLine, {"-"}), 0, false},
      {"a second hash header", with(7, {"Hash: SHA256"}), 0, false},
      {"another hash", replaced(6, "Hash: SHA256"), 0, false},
      {"no signature checksum", without(signature + 5), 0, false},
      {"text between signature and checksum", with(signature + 5, {"not base64!"}), 0, false},
      {"signature block never ends", without(signature + 6), 0, false},
      {"only a header", std::vector<std::string>(j.lines.begin(), j.lines.begin() + 5), 0, false},
  };
  for (const auto& c : cases) {
    for (bool crlf : {true, false}) {
      auto f = memoryFile(journal_maker::join(c.lines, crlf));
      EXPECT_EQ(journal::checkLayout(f.get()), c.layout) << c.name << (crlf ? " CR LF" : " LF");
    }
    // The chain check must refuse a wrong layout too, even where the digests themselves still
    // match, as with a line added after the closing one.
    EXPECT_EQ(chainOf(journal_maker::join(c.lines, true)).valid, c.layout == 1) << c.name;
    journal::LayoutCheck layout;
    // Feeding the lines straight to LayoutCheck shows where the layout breaks, which the 0 or 1
    // from checkLayout does not tell.
    for (const auto& l : c.lines) layout.add(l);
    EXPECT_EQ(layout.broken() && layout.signatureEnded(), c.behind) << c.name;
  }
  // A file without lines has nothing that breaks the layout, but it is not complete either and
  // gives 0.
  auto empty = memoryFile("");
  EXPECT_EQ(journal::checkLayout(empty.get()), 0);

  // Where each line stands: values are read from the signed text and the checksum only.
  journal::LayoutCheck layout;
  std::vector<journal::Section> sections;
  for (const auto& l : j.lines) sections.push_back(layout.add(l));
  EXPECT_TRUE(layout.complete());
  using journal::Section;
  EXPECT_EQ(sections[0], Section::Header);
  EXPECT_EQ(sections[5], Section::Armor);
  EXPECT_EQ(sections[static_cast<size_t>(j.firstContentLine - 1)], Section::Signed);
  // The line just before the signature marker belongs to the key trailer and still counts as
  // signed text.
  EXPECT_EQ(sections[static_cast<size_t>(signature - 1)], Section::Signed);
  EXPECT_EQ(sections[static_cast<size_t>(signature)], Section::Signature);
  // The maker's signature lines end with the checksum, five lines after the marker; the line that
  // ends the block follows it.
  EXPECT_EQ(sections[static_cast<size_t>(signature + 5)], Section::SignatureChecksum);
  EXPECT_EQ(sections.back(), Section::Closing);
  // Completeness is not final: one more line after the closing line breaks a layout that was
  // complete.
  EXPECT_EQ(layout.add("Closed: again"), Section::Broken);
  EXPECT_TRUE(layout.broken());
}

TEST(LineReader, TransactionLinesKeepTheirStartAndCountTheRest) {
  // Any length is read; a CR ends a line only before an LF, also at the end of the stream.
  const std::string longLine(70000, 'y');
  auto f = memoryFile("@TR=abc\r\n" + longLine + "\nx\ry\r\nlast\r");
  // Here a line keeps its first 5 bytes, while length() counts the whole line without its end:
  // "@TR=abc" is read as "@TR=a" with length 7.
  journal::LineReader reader(f.get(), journal::transactionLines(5));
  std::string line;
  const std::string want[] = {"@TR=a", "yyyyy", "x\ry", "last\r"};
  // The last line has length 5 because its CR has no LF after it and so belongs to the text.
  // Reading in parts treats such a final CR as a line end.
  const size_t lengths[] = {7, longLine.size(), 3, 5};
  for (size_t i = 0; i < std::size(want); ++i) {
    ASSERT_TRUE(reader.next(&line)) << i;
    EXPECT_EQ(line, want[i]);
    EXPECT_EQ(reader.length(), lengths[i]);
  }
  EXPECT_FALSE(reader.next(&line));
  EXPECT_FALSE(reader.tooLong());
  EXPECT_EQ(reader.number(), 4);
}

TEST(Values, ZLabelInEitherCodePage) {
  // The accented letters come as code page 852 bytes or as those of Windows-1250; the plain
  // letters in the last case are no label. A label without a readable number gives 0, and a number
  // too large for an int stops at INT_MAX. In the ":12" case the "1" is byte 20 and is passed
  // over, so 2 is read.
  struct {
    std::string line;
    bool label;
    int z;
  } cases[] = {
      {"Denn\xa0 uz\xa0vierka \x9f.:                    0007", true, 7},
      {"Denn\xe1 uz\xe1vierka \xe8.:                    0123  ", true, 123},
      {"Denn\xa0 uz\xa0vierka \x9f.:", true, 0},
      {"Denn\xa0 uz\xa0vierka \x9f.:   x", true, 0},
      {"Denn\xa0 uz\xa0vierka \x9f.:12", true, 2},  // the number starts at byte 21
      {"Denn\xa0 uz\xa0vierka \x9f.:  -3", true, -3},
      {"Denn\xa0 uz\xa0vierka \x9f.:  123456789012", true, INT_MAX},
      {"Denna uzavierka c.: 0001", false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(journal::isZLabelLine(c.line), c.label) << c.line;
    // The number is asked for only where the line is a label, so zLabelNumber is not tested on
    // other lines.
    if (c.label) {
      EXPECT_EQ(journal::zLabelNumber(c.line), c.z) << c.line;
    }
  }
}

TEST(Values, DkpLines) {
  std::string dkp = "unset";
  // Blanks and tabs before the prefix are skipped, but the blank after the colon is part of it:
  // "DKP:1234" is refused.
  EXPECT_TRUE(journal::dkpOfLine(" \t DKP: 1234567890123456", &dkp));
  EXPECT_EQ(dkp, "1234567890123456");
  // An empty number is accepted and overwrites the old value, while a refused line leaves the
  // value alone.
  EXPECT_TRUE(journal::dkpOfLine("DKP: ", &dkp));
  EXPECT_EQ(dkp, "");
  dkp = "kept";
  for (std::string_view line : {"DKP:1234", "xDKP: 1234", "@DKP: 1", ""})
    EXPECT_FALSE(journal::dkpOfLine(line, &dkp)) << line;
  EXPECT_EQ(dkp, "kept");
}

TEST(Values, KeyBlockIdIsTheDigestOfTheDecodedLines) {
  // "AAEC" is 00 01 02, "AwQF" 03 04 05: the key ID digests 00 ... 05.
  const unsigned char bytes[] = {0, 1, 2, 3, 4, 5};
  unsigned char md[20];
  SHA1(bytes, sizeof bytes, md);
  char want[17];
  // The ID is the last 8 of the 20 digest bytes, md[12] to md[19], as 16 upper-case hex digits.
  // Each call writes two digits and a terminator that the next call overwrites, so want needs 17
  // characters.
  for (int i = 0; i < 8; ++i) std::snprintf(want + 2 * i, 3, "%02X", md[12 + i]);
  // The same rule over the bytes themselves, as the audit takes the fiscal memory's key.
  EXPECT_EQ(journal::keyBlockID(bytes, sizeof bytes), want);

  // "AA*A" is not base64 and adds nothing: the ID is the same as without that line. The reader
  // gets each line both trimmed and as it stands.
  struct {
    std::vector<std::string> lines;
    bool end;  // the text ends before the checksum line
  } cases[] = {
      {{std::string(journal::kKeyBegin), "", "AAEC\r\n", "AA*A", "AwQF\n", "=abcd"}, false},
      {{std::string(journal::kKeyBegin), "", "AAEC", "AwQF"}, true},
  };
  for (const auto& c : cases) {
    journal::KeyBlockReader reader;
    std::string keyID;
    for (const std::string& l : c.lines)
      EXPECT_TRUE(reader.add(journal::trimRight(l), l, &keyID)) << l;
    // Without a checksum line the ID stays empty until end() is called; with one, add has already
    // filled it in. After either, add takes no more lines.
    if (c.end) {
      EXPECT_EQ(keyID, "");
      reader.end(&keyID);
    }
    EXPECT_EQ(keyID, want);
    EXPECT_FALSE(reader.add("after", "after", &keyID));
  }
}

TEST(FileName, WrittenAndReadBack) {
  EXPECT_EQ(journal::journalFileName("0123456789012345", 1), "0123456789012345-0001.ej");
  EXPECT_EQ(journal::journalFileName("7", 9999), "7-9999.ej");
  EXPECT_EQ(journal::keyEntryFileName("0123456789012345"), "0123456789012345-0000.asc");
  // The Z numbers have one to four digits, so both the zero padding and the full width are read
  // back.
  for (int z : {1, 42, 120, 9999}) {
    journal::JournalFileName f;
    ASSERT_TRUE(journal::parseJournalFileName(journal::journalFileName("1234", z), &f)) << z;
    EXPECT_EQ(f.z, z);
    EXPECT_EQ(f.dkp, "1234");
    EXPECT_FALSE(f.keyEntry || f.compressed);
  }
}

TEST(FileName, OnlyTheJournalAndKeyFormsAreRead) {
  // The number must have exactly four digits and the part before it is digits only, with no
  // directory in front. Number 0 goes with either ending, but a key entry takes no other number,
  // and one ".gz" may follow.
  struct {
    const char* name;
    bool ok;
    int z = 0;
    bool key = false, gz = false;
  } cases[] = {
      {"0123456789012345-0001.ej", true, 1, false, false},
      {"0123456789012345-0120.ej.gz", true, 120, false, true},
      {"0123456789012345-0000.asc", true, 0, true, false},
      {"0123456789012345-0000.asc.gz", true, 0, true, true},
      {"0123456789012345-0000.asc.x", false},
      {"1-0000.ej", true, 0, false, false},  // the form, though no day has Z number 0
      {"1-0001.asc", false},
      {"dir/1-0001.ej", false},
      {"1-1.ej", false},
      {"1-00001.ej", false},
      {"1-12ab.ej", false},
      {"1-+001.ej", false},
      {"-0001.ej", false},
      {"A1-0001.ej", false},
      {"a.b-0004.ej", false},
      {"1--0001.ej", false},
      {"1-0001", false},
      {"1-0001.EJ", false},
      {"1-0001.ej.x", false},
      {"1-0001.ej ", false},
      {" 1-0001.ej", false},
      {"1-0001.ej.gz.gz", false},
      {".gz", false},
      {"", false},
  };
  for (const auto& c : cases) {
    journal::JournalFileName f;
    // -7 is a value that parsing cannot produce, so it shows whether a refused name has written to
    // the record.
    f.z = -7;
    ASSERT_EQ(journal::parseJournalFileName(c.name, &f), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(f.z, -7) << c.name << ": a refused name leaves the record as it was";
      continue;
    }
    EXPECT_EQ(f.z, c.z) << c.name;
    EXPECT_EQ(f.keyEntry, c.key) << c.name;
    EXPECT_EQ(f.compressed, c.gz) << c.name;
  }
}

// The Z number read from any name, as the cross-check reads it: what a journal of a
// foreign or renamed name is held against.
TEST(FileName, ZNumberOfAnyName) {
  // The directory is dropped first, then the name is split at "-" and "." and the leading digits
  // of the second part are read. For "1234567890123456-12ab.ej" that part is "12ab", which gives
  // 12. A part with no leading digit, a sign included, gives 0, and a number too large stops at
  // INT_MAX.
  struct {
    const char* name;
    int z;
  } cases[] = {
      {"1234567890123456-0007.ej", 7},
      {"1234567890123456-0007.ej.gz", 7},
      {"1234567890123456-0000.asc", 0},
      {"/some/dir-9/1234567890123456-0012.ej", 12},
      {"8905313029278620-0001-v56.ej", 1},
      {"odd name; $(rm -x)-0003.ej", 0},  // "-" splits: the second part is "x)"
      {"my journal`x`-0042.ej", 42},
      {"1234567890123456-12ab.ej", 12},
      {"1234567890123456-00a1.ej", 0},
      {"1234567890123456-abc.ej", 0},
      {"1234567890123456-+5.ej", 0},
      {"1234567890123456-.ej", 0},
      {"1234567890123456.ej", 0},
      {"nodash.ej", 0},
      {"a.b-0004.ej", 0},  // "." splits too: the second part is "b"
      {"--0004.ej", 0},    // empty parts drop: "0004" is the first
      {"-x--0004.ej", 4},
      {"-0009", 0},  // one part only
      {"", 0},
      {"x-99999999999.ej", INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(journal::zNumberOfFileName(c.name), c.z) << c.name;
}

}  // namespace
