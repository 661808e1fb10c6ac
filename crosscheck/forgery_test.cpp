// Journals a tamperer who controls the printer would hand over, made from genuine ones of
// the data maker: varnel-sk and brenna.lua must call every one of them untrustworthy.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/crc.h"
#include "journal/journal.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::makePrinter;
using testsupport::Printer;
using testsupport::readFile;
using testsupport::runIn;
using testsupport::splitLines;
using testsupport::TempDir;
using Result = testsupport::RunResult;

std::vector<std::string> rawLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string l = text.substr(at, nl - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
    at = nl + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, size_t from = 0,
                   size_t to = std::string::npos) {
  std::string t;
  for (size_t i = from; i < lines.size() && i < to; ++i) t += lines[i] + "\r\n";
  return t;
}

// Line indexes of a genuine journal: its armor start, its first signed line, the
// signature marker and the "Closed:" line.
struct Layout {
  size_t armor = 0, firstSigned = 0, signature = 0, closed = 0;
};

Layout layoutOf(const std::vector<std::string>& lines) {
  Layout l;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "-----BEGIN PGP SIGNED MESSAGE-----") l.armor = i, l.firstSigned = i + 3;
    if (lines[i] == "-----BEGIN PGP SIGNATURE-----") l.signature = i;
    if (lines[i].rfind("Closed: ", 0) == 0) l.closed = i;
  }
  return l;
}

// The signed text with the total of the first receipt raised by one cent and every chain
// digest after it computed anew: the chain cannot tell it from the printer's own.
std::vector<std::string> editedCopy(std::vector<std::string> lines) {
  Layout l = layoutOf(lines);
  bool edited = false;
  journal::ChainDigest digest;
  for (size_t i = l.firstSigned; i < l.signature; ++i) {
    std::string& line = lines[i];
    if (!edited && line.rfind("SPOLU EUR", 0) == 0) {
      size_t digit = line.find_last_of("0123456789");
      line[digit] = line[digit] == '9' ? '0' : static_cast<char>(line[digit] + 1);
      edited = true;
    }
    std::string_view n = journal::normalise(line);
    if (n.rfind(journal::kChainPrefix, 0) == 0) line = "@REGX=" + digest.value();
    digest.addLine(journal::normalise(line));
  }
  EXPECT_TRUE(edited);
  return lines;
}

std::string armor(const std::string& kind, const std::string& data) {
  std::string b64(data.size() * 4 / 3 + 8, '\0');
  int n = b64enc(reinterpret_cast<const unsigned char*>(data.data()), data.size(), b64.data(),
                 b64.size());
  b64.resize(static_cast<size_t>(n));
  std::string t = "-----BEGIN PGP " + kind + "-----\r\n\r\n";
  for (size_t at = 0; at < b64.size(); at += 64) t += b64.substr(at, 64) + "\r\n";
  uint32_t crc =
      crc24(CRC24_INIT, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  unsigned char c[3] = {static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 8),
                        static_cast<unsigned char>(crc)};
  char sum[8];
  b64enc(c, 3, sum, sizeof sum);
  return t + "=" + sum + "\r\n-----END PGP " + kind + "-----\r\n";
}

// The journal's own signature and signed text re-packed as one armored OpenPGP message
// (signature packet, literal data packet): gpg finds the printer's good signature in it.
std::string repackedMessage(const std::vector<std::string>& lines) {
  Layout l = layoutOf(lines);
  std::string text;
  for (size_t i = l.firstSigned; i < l.signature; ++i) {
    if (i > l.firstSigned) text += "\r\n";
    text += journal::normalise(lines[i]);
  }
  std::string sig64;
  size_t i = l.signature + 1;
  while (!lines[i].empty()) ++i;  // armor headers
  for (++i; lines[i][0] != '='; ++i) sig64 += lines[i];
  std::string sig(sig64.size(), '\0');
  int n = b64dec(sig64.c_str(), reinterpret_cast<unsigned char*>(sig.data()), sig.size());
  EXPECT_GT(n, 0);
  sig.resize(static_cast<size_t>(n));

  std::string body = std::string("t") + '\0' + std::string(4, '\0') + text;
  std::string literal = "\xCB\xFF";  // new-format literal data packet, four-byte length
  for (int shift = 24; shift >= 0; shift -= 8) literal += static_cast<char>(body.size() >> shift);
  return armor("MESSAGE", sig + literal + body);
}

class Forgery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("forgery");
    printer_ = new Printer(makePrinter(dir_->path() / "p", {"--days", "2", "--seed", "21"}));
  }
  static void TearDownTestSuite() {
    delete printer_;
    delete dir_;
  }
  void SetUp() override { work_ = std::make_unique<TempDir>("forgery_run"); }

  const fs::path& work() const { return work_->path(); }
  std::vector<std::string> journal(int day) const {
    return rawLines(readFile(printer_->journals.at(static_cast<size_t>(day - 1))));
  }
  std::string journalName(int day) const {
    return printer_->journals.at(static_cast<size_t>(day - 1)).filename().string();
  }

  // varnel-sk and brenna.lua on `text` stored as `name`, beside the printer's image.
  struct Verdicts {
    Result cross, chain;
  };
  Verdicts check(const std::string& text, const std::string& name) {
    fs::copy_file(printer_->eprom(), work() / "eprom.bin", fs::copy_options::overwrite_existing);
    std::ofstream(work() / name, std::ios::binary) << text;
    // The chain check finds its modules in the working directory, as the window deploys it.
    for (const char* module : {"brenna.lua", "hash.so", "quillet.so"})
      if (!fs::exists(work() / module))
        fs::create_symlink(testsupport::tool(module), work() / module);
    std::string tool = testsupport::tool("varnel-sk");
    return {runIn(work(), {tool.c_str(), "eprom.bin", name.c_str()}),
            runIn(work(), {"lua5.1", "brenna.lua", name.c_str()})};
  }

  // gpg's own status lines and exit status for `files`, the printer's key imported into a
  // home of the test's own.
  Result gpgVerify(const std::vector<std::string>& files) {
    fs::path home = dir_->path() / "gnupg";
    if (!fs::exists(home)) {
      fs::create_directory(home);
      fs::permissions(home, fs::perms::owner_all);
      std::string ostrel = testsupport::tool("ostrel-sk"), eprom = printer_->eprom().string();
      Result key = runIn(dir_->path(), {ostrel.c_str(), "-k", eprom.c_str()});
      std::ofstream(dir_->path() / "key.asc") << key.out;
      Result imported = runIn(dir_->path(), {"gpg", "--batch", "--no-autostart", "--homedir",
                                             home.c_str(), "--import", "key.asc"});
      EXPECT_EQ(imported.status, 0) << imported.err;
    }
    std::vector<std::string> argv = {"gpg",         "--batch",       "--no-autostart", "--homedir",
                                     home.string(), "--status-fd=1", "--verify-files"};
    argv.insert(argv.end(), files.begin(), files.end());
    return runIn(work(), argv);
  }

  static TempDir* dir_;
  static Printer* printer_;
  std::unique_ptr<TempDir> work_;
};

TempDir* Forgery::dir_ = nullptr;
Printer* Forgery::printer_ = nullptr;

bool hasLine(const std::string& text, const std::string& line) {
  std::vector<std::string> lines = splitLines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void expectUntrustworthy(const Result& cross, const Result& chain) {
  std::vector<std::string> report = splitLines(cross.out);
  ASSERT_GE(report.size(), 11u) << cross.out << cross.err;
  EXPECT_EQ(report[5], "     ej.sigHash: (untrustworthy)");
  EXPECT_TRUE(hasLine(cross.out, "          error: ej.content changed")) << cross.out;
  EXPECT_EQ(report.back(), "Checking failed");
  EXPECT_EQ(cross.status, 2);
  std::vector<std::string> out = splitLines(chain.out);
  ASSERT_GE(out.size(), 2u) << chain.out << chain.err;
  EXPECT_EQ(out[out.size() - 2], "ejFile invalid") << chain.out;
  EXPECT_EQ(chain.status, 0) << chain.err;
}

TEST_F(Forgery, GenuineJournalsPass) {
  for (int day : {1, 2}) {
    Verdicts v =
        check(readFile(printer_->journals[static_cast<size_t>(day - 1)]), journalName(day));
    EXPECT_TRUE(v.cross.out.ends_with("\nEverything is OK\n")) << v.cross.out;
    EXPECT_EQ(v.cross.status, 0);
    EXPECT_TRUE(v.chain.out.ends_with("\nejFile is valid\n")) << v.chain.out << v.chain.err;
  }
}

// The genuine message re-packed near the top, an edited clear-signed copy after it: gpg
// reports the printer's good signature (of the hidden message) and fails only by its
// exit status; the edited copy's chain is whole.
TEST_F(Forgery, RepackedGenuineMessageBeforeAnEditedCopy) {
  std::vector<std::string> genuine = journal(1), edited = editedCopy(genuine);
  Layout l = layoutOf(genuine);
  std::string text =
      joined(genuine, 0, l.armor) + repackedMessage(genuine) + "\r\n" + joined(edited, l.armor);

  std::ofstream(work() / "probe.ej", std::ios::binary) << text;
  Result gpg = gpgVerify({"probe.ej"});
  EXPECT_NE(gpg.out.find("[GNUPG:] GOODSIG"), std::string::npos) << gpg.out;
  EXPECT_NE(gpg.out.find("[GNUPG:] VALIDSIG"), std::string::npos) << gpg.out;
  EXPECT_NE(gpg.status, 0);

  std::FILE* f = std::fopen((work() / "probe.ej").c_str(), "rb");
  journal::ChainResult chain;
  ASSERT_EQ(journal::checkChain(f, &chain), 0);
  std::fclose(f);
  EXPECT_EQ(chain.failedLine, 0);  // every chain digest of the edited copy matches
  EXPECT_FALSE(chain.valid);

  Verdicts v = check(text, journalName(1));
  expectUntrustworthy(v.cross, v.chain);
}

TEST_F(Forgery, EditedCopyAfterTheGenuineSignature) {
  std::vector<std::string> genuine = journal(1), edited = editedCopy(genuine);
  Layout l = layoutOf(genuine);
  for (const std::string& text : {joined(genuine) + joined(edited, l.armor),
                                  joined(genuine, 0, l.closed) + joined(edited, l.armor)}) {
    Verdicts v = check(text, journalName(1));
    expectUntrustworthy(v.cross, v.chain);
  }
}

// Day 1 handed over as day 2: the Z label and day 2's public signature checksum appended
// where nothing is signed. They are not read, and the file is no journal.
TEST_F(Forgery, UnsignedZLabelAndChecksumAfterTheClosingLine) {
  std::vector<std::string> day2 = journal(2);
  auto end = std::find(day2.begin(), day2.end(), "-----END PGP SIGNATURE-----");
  std::string checksum = *(end - 1);
  ASSERT_EQ(checksum.size(), 5u);
  ASSERT_EQ(checksum[0], '=');
  std::string text = joined(journal(1)) + "Denn\xA0 uz\xA0vierka \x9F.:" + std::string(21, ' ') +
                     "0002\r\n" + checksum + "\r\n";
  Verdicts v = check(text, journalName(2));
  expectUntrustworthy(v.cross, v.chain);
  std::vector<std::string> report = splitLines(v.cross.out);
  EXPECT_EQ(report[6], "ej.znumInternal: 1");
  EXPECT_EQ(report[7], "ej.znumExternal: 2");
  EXPECT_TRUE(hasLine(v.cross.out, "          error: ej filename invalid (Z number mismatch)"));
}

// The normalised lines of a piece of a journal: OpenPGP signs them, and a change that
// leaves them as they were is one the format cannot show.
std::vector<std::string> normalisedLines(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string& l : rawLines(std::string(text)))
    lines.emplace_back(journal::normalise(l));
  return lines;
}

// Every byte of a journal's signed text changed in turn, four ways. A change that alters
// the signed text must fail the chain check or, where the chain does not cover it (the key
// trailer after the last chain digest, a chain line's own prefix), the signature. The
// changes that leave the signed text as it was are all of one rule: white space at the
// end of a line (blank, tab, CR) turned into a blank or a tab, or removed.
TEST_F(Forgery, EveryByteOfTheSignedTextChangedInTurn) {
  const std::string genuine = readFile(printer_->journals[0]);
  std::vector<std::string> lines = rawLines(genuine);
  Layout l = layoutOf(lines);
  size_t begin = joined(lines, 0, l.firstSigned).size();
  size_t end = joined(lines, 0, l.signature).size();
  ASSERT_EQ(genuine.compare(end, 29, "-----BEGIN PGP SIGNATURE-----"), 0);

  enum Kind { kIncrement, kBlank, kTab, kDelete };
  const char* kKindNames[] = {"+1", "blank", "tab", "delete"};
  auto trailingSpace = [&](size_t p) {
    return genuine.find_first_not_of(" \t\r", p) == genuine.find('\n', p);
  };

  std::vector<std::string> signatureOnly;  // changes that only the signature can catch
  int invisible = 0, variants = 0;
  for (size_t p = begin; p < end; ++p) {
    // The changed line and the one after it, which a changed line end runs into.
    size_t from = genuine.rfind('\n', p - 1) + 1;
    size_t to = genuine.find('\n', genuine.find('\n', p) + 1) + 1;
    const std::vector<std::string> before = normalisedLines(genuine.substr(from, to - from));
    for (Kind kind : {kIncrement, kBlank, kTab, kDelete}) {
      std::string v = genuine;
      char c = genuine[p];
      if (kind == kDelete)
        v.erase(p, 1);
      else
        v[p] = kind == kIncrement ? static_cast<char>(c + 1) : kind == kBlank ? ' ' : '\t';
      if (v == genuine) continue;
      ++variants;
      size_t vTo = to - (kind == kDelete ? 1 : 0);
      if (normalisedLines(std::string_view(v).substr(from, vTo - from)) == before) {
        EXPECT_TRUE(trailingSpace(p) && kind != kIncrement)
            << "invisible change at byte " << p << " (" << kKindNames[kind] << ")";
        ++invisible;
        continue;
      }
      std::FILE* f = fmemopen(v.data(), v.size(), "rb");
      journal::ChainResult chain;
      ASSERT_EQ(journal::checkChain(f, &chain), 0);
      std::fclose(f);
      if (chain.valid) signatureOnly.push_back(v);
    }
  }
  EXPECT_GT(invisible, 0);
  ASSERT_FALSE(signatureOnly.empty());
  ASSERT_LT(signatureOnly.size(), static_cast<size_t>(variants) / 4);

  // Each of those changed the signed text under a signature block left as it was, so no
  // signature can hold; gpg (which stops a run of several files at the first bad one)
  // and the cross-check confirm it on a sample.
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i) {
    const std::string& v = signatureOnly[rng() % signatureOnly.size()];
    std::ofstream(work() / "variant.ej", std::ios::binary | std::ios::trunc) << v;
    Result gpg = gpgVerify({"variant.ej"});
    EXPECT_EQ(gpg.out.find("[GNUPG:] GOODSIG"), std::string::npos) << v;
    EXPECT_NE(gpg.out.find("[GNUPG:] BADSIG"), std::string::npos) << v;
    if (i < 5) {
      Verdicts verdicts = check(v, journalName(1));
      EXPECT_TRUE(verdicts.cross.out.ends_with("\nChecking failed\n")) << verdicts.cross.out;
    }
  }
}

}  // namespace
