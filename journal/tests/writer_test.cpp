// The journal writer against the journal reader: what one writes the other reads back.
#include "journal/writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/armor.h"
#include "codec/base64.h"
#include "codec/codepage.h"
#include "journal/journal.h"
#include "journal/tests/journal_maker.h"
#include "journal/values.h"

namespace {

using journal_maker::memoryFile;

// A repeatable byte pattern: 11, 48, 85 and so on, modulo 256. Since 37 is odd, no value repeats
// within 256 bytes, so a dropped or swapped piece shows up in a comparison.
std::vector<unsigned char> bytesOf(size_t n) {
  std::vector<unsigned char> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 37 + 11);
  return b;
}

// Holds a zero byte, small values and hexadecimal letters, so the header tests see leading zeros
// and upper case. The printed lines split it after ten bytes, behind 0x60.
const unsigned char kFingerprint[journal::kFingerprintSize] = {
    0x00, 0x01, 0xAB, 0xCD, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60,
    0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0xFF};

TEST(Writer, StampTextCetAndCest) {
  EXPECT_EQ(journal::stampText({2011, 3, 2, 7, 58, 12, false}), "2011.03.02 07:58:12 CET");
  EXPECT_EQ(journal::stampText({2026, 7, 1, 23, 0, 5, true}), "2026.07.01 23:00:05 CEST");
}

TEST(Writer, KeyHeaderHasTheLayoutTheReaderExpects) {
  const auto h = journal::keyHeader({2026, 5, 14, 7, 58, 2, true}, "mf.1@x.sk", kFingerprint);
  EXPECT_EQ(h[0], "Created: 2026.05.14 07:58:02 CEST");
  EXPECT_EQ(h[1], "UID: mf.1@x.sk");
  EXPECT_EQ(h[2], "Key: 0001 ABCD 1020 3040 5060");
  EXPECT_EQ(h[3], "     7080 90A0 B0C0 D0E0 F0FF");
  // One checker object takes the lines in file order, and the blank line after the four has to
  // count as header too.
  journal::LayoutCheck layout;
  for (const auto& l : h) EXPECT_EQ(layout.add(l), journal::Section::Header) << l;
  EXPECT_EQ(layout.add(""), journal::Section::Header);
}

// Lines of the given width, the last one shorter or full, never an empty line before the
// checksum line; the checksum line is the armor's CRC-24.
TEST(Writer, ArmorLinesByWidth) {
  struct Case {
    size_t bytes, width;
    std::vector<size_t> lengths;  // of the base64 lines
  } cases[] = {
      {0, 32, {}},
      {1, 32, {4}},
      {24, 32, {32}},  // a multiple of 24 bytes ends exactly at a line end
      {48, 32, {32, 32}},
      {48, 64, {64}},
      {260, 32, {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 28}},  // three key pieces
      {100, 64, {64, 64, 8}},                                   // 136 characters
  };
  for (const Case& c : cases) {
    const auto data = bytesOf(c.bytes);
    const auto lines = journal::armorLines(data, c.width);
    // The extra line is the checksum, which is there even for 0 bytes, where no base64 line is
    // expected.
    ASSERT_EQ(lines.size(), c.lengths.size() + 1) << c.bytes;
    std::string text;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_EQ(lines[i].size(), c.lengths[i]) << c.bytes << " line " << i;
      text += lines[i];
    }
    // Four spare bytes give the decoder room beyond the expected size; they are cut off again
    // before the comparison, which also compares lengths.
    std::vector<unsigned char> back(c.bytes + 4);
    EXPECT_EQ(b64dec(text.c_str(), back.data(), back.size()), static_cast<int>(c.bytes));
    back.resize(c.bytes);
    EXPECT_EQ(back, data);
    EXPECT_EQ(lines.back(), armorChecksum(data.data(), data.size()));
  }
}

TEST(Writer, KeyEntryIsHeaderBlankAndKeyBlock) {
  // 30 bytes make 40 base64 characters, at width 32 a line of 32 and one of 8, hence the two armor
  // lines listed below.
  const auto key = bytesOf(30);
  const auto lines = journal::keyEntry({2010, 1, 15, 9, 0, 0, false}, "uid", kFingerprint, key, 32);
  const std::vector<std::string> want = {"Created: 2010.01.15 09:00:00 CET",
                                         "UID: uid",
                                         "Key: 0001 ABCD 1020 3040 5060",
                                         "     7080 90A0 B0C0 D0E0 F0FF",
                                         "",
                                         "-----BEGIN PGP PUBLIC KEY BLOCK-----",
                                         "",
                                         journal::armorLines(key, 32)[0],
                                         journal::armorLines(key, 32)[1],
                                         armorChecksum(key.data(), key.size()),
                                         "-----END PGP PUBLIC KEY BLOCK-----"};
  EXPECT_EQ(lines, want);
}

// The label is the reader's, in either code page, and the number ends in the last column.
TEST(Writer, ZLabelLineReadsBack) {
  // The constants are written as raw bytes, so they are compared with the label converted from
  // UTF-8 into each code page.
  EXPECT_EQ(journal::kZLabel852, utf8ToCodePage("Denná uzávierka č.:", CodePage::cp852));
  EXPECT_EQ(journal::kZLabel1250, utf8ToCodePage("Denná uzávierka č.:", CodePage::cp1250));
  for (bool cp1250 : {false, true})
    for (int z : {1, 42, 9999, 12345}) {
      // The label takes 19 columns. 42 is padded to 0042 and gets 21 blanks, 12345 gets 20, so
      // both lines are 44 wide and end with the number.
      const std::string line = journal::zLabelLine(z, cp1250);
      EXPECT_EQ(line.size(), journal::kLineWidth);
      EXPECT_TRUE(journal::isZLabelLine(line)) << line;
      EXPECT_EQ(journal::zLabelNumber(line), z) << line;
    }
  EXPECT_TRUE(journal::zLabelLine(7).ends_with(" 0007"));
}

TEST(Writer, GroupsInSlicesOf64) {
  const std::string text(132, 'A');
  EXPECT_EQ(journal::groupLines(journal::Group::Transactions, text),
            (std::vector<std::string>{"@TR=" + text.substr(0, 64), "@TR=" + text.substr(64, 64),
                                      "@TR=AAAA"}));
  EXPECT_EQ(journal::groupLines(journal::Group::Registers, text),
            (std::vector<std::string>{"@REG0=" + text.substr(0, 64), "@REG1=" + text.substr(64, 64),
                                      "@REG2=AAAA"}));
  // Exactly one full slice must not be followed by an empty "@REG1=" line.
  EXPECT_EQ(journal::groupLines(journal::Group::Registers, text.substr(0, 64)),
            std::vector<std::string>{"@REG0=" + text.substr(0, 64)});
  EXPECT_TRUE(journal::groupLines(journal::Group::Transactions, "").empty());
}

// A whole file written by the writer: the journal layout, a valid chain, the values the
// cross-check takes, and dash escapes the signature does not see.
TEST(Writer, JournalFileReadsBackWhole) {
  // The order of calls fixes the order of lines, and each chain digest covers what was added
  // before it.
  journal::SignedText text;
  const std::string owner[] = {"Firma", "Adresa", "I\xacO: 1"};
  const std::string further[] = {"Dakujeme"};
  text.identity("2020123456", owner, further);
  text.add("- a document line that starts with a dash");
  // The trailing blank has to stay in the file's line and vanish from the canonical text; both are
  // checked below.
  text.add("MF ");
  text.add(std::string(journal::kDkpPrefix) + "1234567890123456");
  text.separator();
  text.add(journal::packedGroup(journal::Group::Registers, std::string(2904, '\1')));
  text.chainDigest();
  text.separator();
  text.add(journal::zLabelLine(3));
  text.separator();
  text.chainDigest();
  text.separator();
  const auto key = bytesOf(300);
  text.keyTrailer("1234567890123456", key);

  const auto& lines = text.lines();
  EXPECT_EQ(lines[0], "@TIA=2020123456");
  EXPECT_EQ(lines[1], "@NMA=1;0;1;Firma");
  EXPECT_EQ(lines[3], "@NMA=3;0;1;I\xacO: 1");
  EXPECT_EQ(lines[4], "@ADA=1;0;1;Dakujeme");
  // On disk the separator is 46 characters, the escape's two and the 44 hyphens.
  EXPECT_EQ(lines[5], "- " + std::string(44, '-'));
  EXPECT_EQ(lines[6], "- - a document line that starts with a dash");
  EXPECT_EQ(lines[7], "MF ");
  // The signature covers the text with the escapes undone and no trailing blanks.
  const std::string canonical = text.canonical();
  EXPECT_NE(canonical.find("\r\n- a document line"), std::string::npos);
  EXPECT_NE(canonical.find("\r\nMF\r\n"), std::string::npos);
  EXPECT_EQ(canonical.find("- -"), std::string::npos);
  // No line end after the last line, the trailer's blank one.
  EXPECT_TRUE(canonical.ends_with("-----END PGP PUBLIC KEY BLOCK-----\r\n"));

  const std::vector<std::string> signature = {
      "iEYEARECAAYFAkoMG1gACgkQ3X0d+Kh5UHcSmACfQm1pZ4oFJHh0", "=Q2dK"};
  const auto file = journal::journalLines(
      journal::keyHeader({2026, 5, 14, 7, 0, 0, true}, "mf.1234567890123456@x.sk", kFingerprint),
      lines, signature, {2026, 5, 14, 20, 0, 0, true});
  EXPECT_EQ(file[journal::kSignedTextFirstLine - 1], lines[0]);
  EXPECT_EQ(file.back(), "Closed: 2026.05.14 20:00:00 CEST");

  // The line end is not part of what the chain covers, so the same lines have to pass with CR LF
  // and with LF alone.
  for (const char* end : {"\r\n", "\n"}) {
    const std::string bytes = journal::joinLines(file, end);
    journal::ChainResult chain;
    auto f = memoryFile(bytes);
    ASSERT_EQ(journal::checkChain(f.get(), &chain), 0);
    EXPECT_TRUE(chain.valid);
    EXPECT_TRUE(chain.layout);
    // One for each chainDigest call above.
    EXPECT_EQ(chain.chainLines, 2);
    // checkChain has read from the first stream, so checkLayout gets a fresh one that starts at
    // the first line.
    f = memoryFile(bytes);
    EXPECT_EQ(journal::checkLayout(f.get()), 1);
  }

  // The key ID of the embedded block is that of the key's bytes.
  journal::KeyBlockReader reader;
  std::string keyID;
  // The key ID is set on reaching the checksum line. The 300 key bytes make 400 characters, six
  // lines of 64 and one of 16; each length is a multiple of four, so decoding line by line loses
  // nothing.
  for (const auto& l : lines) reader.add(journal::trimRight(l), l, &keyID);
  EXPECT_EQ(keyID, journal::keyBlockID(key.data(), key.size()));
  EXPECT_EQ(keyID.size(), 16u);
}

}  // namespace
