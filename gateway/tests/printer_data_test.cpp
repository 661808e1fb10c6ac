// The printer data maker, checked from outside: gpg verifies what it signed, Python
// recomputes the digest chain, and the fiscal memory is read cell by cell.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/cell.h"
#include "codec/crc.h"
#include "codec/money.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::run;
using testsupport::splitLines;

namespace {

// Runs kuv make-printer with several sets of options, keeps each result in made under a short tag,
// and checks the files with gpg, a Python script and the codec functions. For signatures, the key
// package is gathered from the image cells, armoured and imported into a new keyring, and verify()
// uses the latest keyring, so importKey() has to come first. The suite's printers are shared
// between tests and must stay unchanged; tests that extend or spoil a printer make their own and
// remove it.
struct Made {
  fs::path dir;
  std::string dkp, out;
  fs::path journal(int z) const {
    char name[64];
    snprintf(name, sizeof name, "%s-%04d.ej", dkp.c_str(), z);
    return dir / "ej" / name;
  }
};

std::unique_ptr<testsupport::TempDir> scratch;
fs::path root;
std::map<std::string, Made> made;

// Puts the program, the command and the directory before the given options. A failed run is
// recorded but does not stop the caller, and without a "DKP: " line dkp stays empty.
Made make(const std::string& tag, std::vector<std::string> args) {
  Made m;
  m.dir = root / tag;
  args.insert(args.begin(), {testsupport::tool("kuv"), "make-printer", m.dir.string()});
  auto r = run(args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  m.out = r.out;
  auto at = r.out.find("DKP: ");
  // "DKP: " is 5 characters long, and the 16 after it are the identifier that starts the journal
  // names.
  if (at != std::string::npos) m.dkp = r.out.substr(at + 5, 16);
  return m;
}

class PrinterData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = std::make_unique<testsupport::TempDir>("kuv-data");
    root = scratch->path();
    // Printers a and b share a seed and differ in days, so their first three days can be compared.
    // Printer t has the seed and days of a, so a difference between them comes from its two extra
    // options. Printer c has another seed.
    made["a"] = make("a", {"--days", "3", "--seed", "7"});
    made["b"] = make("b", {"--days", "5", "--seed", "7"});
    made["c"] = make("c", {"--days", "2", "--seed", "8"});
    made["t"] = make("t", {"--days", "3", "--seed", "7", "--tamper", "2", "--z-label-cp1250", "3"});
    // The first sale of this day names an article without a digit.
    made["u"] = make("u", {"--days", "3", "--seed", "3", "--tamper", "3"});
  }
  static void TearDownTestSuite() { scratch.reset(); }
};

std::vector<unsigned char> bytesOf(const fs::path& p) {
  std::string s = readFile(p);
  return {s.begin(), s.end()};
}

// Cells are 128 bytes, so cell 3 starts at byte 384. There is no bounds check: the image must hold
// at least n + 1 cells.
const unsigned char* cellAt(const std::vector<unsigned char>& img, int n) {
  return img.data() + static_cast<size_t>(n) * 128;
}

// The key package as the fiscal memory keeps it, read straight from the image bytes.
std::vector<unsigned char> keyPackage(const std::vector<unsigned char>& img) {
  std::vector<unsigned char> pkg;
  // The package is spread over at most eight cells, in order.
  for (int n = 4080; n <= 4087; ++n) {
    const unsigned char* c = cellAt(img, n);
    // The length is little-endian in bytes 10 and 11, and the data follows from byte 12. An erased
    // cell reads as 65535, which is over the limit of 110 and makes the whole package come back
    // empty.
    unsigned len = c[10] | c[11] << 8;
    if (len > 110) return {};
    pkg.insert(pkg.end(), c + 12, c + 12 + len);
    // Equal bytes 8 and 9 mark the last cell of the package; later cells are not read.
    if (c[8] == c[9]) break;
  }
  return pkg;
}

std::string armored(const std::vector<unsigned char>& pkg) {
  // Base64 turns 3 bytes into 4 characters, so twice the size plus 8 leaves room for padding and a
  // terminator even with a tiny package.
  std::vector<char> b64(pkg.size() * 2 + 8);
  int n = b64enc(pkg.data(), pkg.size(), b64.data(), b64.size());
  std::string out = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n";
  for (int i = 0; i < n; i += 64) out += std::string(b64.data() + i, std::min(64, n - i)) + "\n";
  // The armour checksum covers the raw package, not its base64 text. Its 24 bits go out high byte
  // first and become the four characters after "=".
  uint32_t crc = crc24(CRC24_INIT, pkg.data(), pkg.size());
  unsigned char raw[3] = {static_cast<unsigned char>(crc >> 16),
                          static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
  char sum[8];
  b64enc(raw, 3, sum, sizeof sum);
  return out + "=" + sum + "\n-----END PGP PUBLIC KEY BLOCK-----\n";
}

// Each import gets a keyring of its own; gpg must not start an agent for public keys.
int keyrings = 0;
// Names the current keyring from the counter, so calls between two imports give the same
// directory.
fs::path keyring() {
  return root / ("gnupg" + std::to_string(keyrings));
}
testsupport::RunOptions gnupg() {
  return testsupport::RunOptions("", {"GNUPGHOME=" + keyring().string()});
}

// Imports the key package of an image into a fresh keyring; returns gpg's fingerprint.
std::string importKey(const fs::path& image) {
  // The counter moves first, so that keyring() and gnupg() below already mean the new directory,
  // and so does a later verify().
  ++keyrings;
  fs::create_directory(keyring());
  // gpg complains about a home directory that others can access.
  fs::permissions(keyring(), fs::perms::owner_all);
  // The temporary stream is closed at the end of this statement, so the key is fully written
  // before gpg reads it.
  std::ofstream(root / "key.asc") << armored(keyPackage(bytesOf(image)));
  auto r = run({"gpg", "--batch", "--no-autostart", "--status-fd=1", "--import",
                (root / "key.asc").string()},
               gnupg());
  auto at = r.out.find("[GNUPG:] IMPORT_OK ");
  if (at == std::string::npos) return "";
  // The status line holds a reason number and then the fingerprint. The search starts behind the
  // 19 characters of the prefix, finds the space after the number, and takes the 40 hex digits
  // that follow.
  return r.out.substr(r.out.find(' ', at + 19) + 1, 40);
}

// Gives "GOOD " with the signer's fingerprint, "GOOD?" if gpg names no fingerprint, "BAD" if the
// signature does not fit the text, and "NONE" if gpg reports neither, as when the key is not in
// the keyring.
std::string verify(const fs::path& journal) {
  auto r = run({"gpg", "--batch", "--no-autostart", "--status-fd=1", "--verify", journal.string()},
               gnupg());
  if (r.out.find("[GNUPG:] GOODSIG ") != std::string::npos) {
    auto at = r.out.find("[GNUPG:] VALIDSIG ");
    return at == std::string::npos ? "GOOD?" : "GOOD " + r.out.substr(at + 18, 40);
  }
  return r.out.find("[GNUPG:] BADSIG ") != std::string::npos ? "BAD" : "NONE";
}

std::string headerFingerprint(const fs::path& journal) {
  auto lines = splitLines(readFile(journal));
  std::string fp;
  // The fingerprint is split over the third and fourth lines, the first part behind a
  // four-character label. Dropping the spaces makes it comparable with gpg's form. A journal with
  // fewer lines makes at() throw.
  for (char ch : lines.at(2).substr(4) + lines.at(3))
    if (ch != ' ') fp += ch;
  return fp;
}

std::string chainCheck(const fs::path& journal) {
  // Only the script's output is returned: "checked" with a count, or "mismatch" with a line
  // number. Its exit status is not looked at, so callers must compare the text.
  auto r = run({"python3", std::string(VAMOR_SOURCE_DIR) + "/gateway/tests/chain_check.py",
                journal.string()});
  return r.out;
}

std::string lastChecksumLine(const fs::path& journal) {
  // An armour checksum line is "=" and four base64 characters. The journal carries a key block
  // before its signature, so the last such line is the one that belongs to the signature.
  std::string last;
  for (const auto& l : splitLines(readFile(journal)))
    if (l.size() == 5 && l[0] == '=') last = l;
  return last;
}

std::string zSigHash(const std::vector<unsigned char>& img, int z) {
  std::string found;
  for (int n = 0; n <= 4031; ++n) {
    const unsigned char* c = cellAt(img, n);
    // The low four bits of byte 7 are the cell type, and bytes 8 and 9 the day number, low byte
    // first: 2 and 0 mean day 2. An erased cell would give 65535, which matches no day asked for
    // here.
    if ((c[7] & 15) != CT_ZREPORT || (c[8] | c[9] << 8) != z) continue;
    // Three bytes at offset 123 become four characters, so the result has the same form as
    // lastChecksumLine(). If several cells match, the last one counts; if none does, the result is
    // empty.
    char text[8];
    b64enc(c + 123, 3, text, sizeof text);
    found = std::string("=") + text;
  }
  return found;
}

TEST_F(PrinterData, GpgVerifiesEveryJournalWithTheKeyFromTheFiscalMemory) {
  const Made& a = made["a"];
  std::string fpr = importKey(a.dir / "eprom.bin");
  ASSERT_EQ(fpr.size(), 40u);
  for (int z = 1; z <= 3; ++z) {
    EXPECT_EQ(verify(a.journal(z)), "GOOD " + fpr) << z;
    EXPECT_EQ(headerFingerprint(a.journal(z)), fpr) << z;
  }
  // The key package and the public key entry hold the same key.
  auto entry = splitLines(readFile(a.dir / "ej" / (a.dkp + "-0000.asc")));
  // "UID: mf.", the 16 characters of the identifier and "@" fill columns 0 to 24. The 12
  // characters from column 25 are taken from the line itself, so only their number and what
  // surrounds them are checked.
  EXPECT_EQ(entry.at(1), "UID: mf." + a.dkp + "@" + entry.at(1).substr(25, 12) + ".tarvex.sk");
  EXPECT_EQ(headerFingerprint(a.dir / "ej" / (a.dkp + "-0000.asc")), fpr);
}

TEST_F(PrinterData, ChainDigestsRecomputeOutsideTheGenerator) {
  for (int z = 1; z <= 3; ++z) {
    std::string out = chainCheck(made["a"].journal(z));
    ASSERT_EQ(out.rfind("checked ", 0), 0u) << out;
    // The count starts behind the 8 characters of "checked ".
    EXPECT_GE(std::stoi(out.substr(8)), 6) << "one chain digest per document";
  }
}

TEST_F(PrinterData, TamperedJournalFailsChainAndSignatureButKeepsItsZRecord) {
  const Made &a = made["a"], &t = made["t"];
  // The line comparison below means something only if both directories hold the same printer.
  ASSERT_EQ(a.dkp, t.dkp);
  importKey(t.dir / "eprom.bin");
  EXPECT_EQ(verify(t.journal(1)).substr(0, 4), "GOOD");
  EXPECT_EQ(verify(t.journal(2)), "BAD");
  EXPECT_EQ(verify(t.journal(3)).substr(0, 4), "GOOD") << "Z label in Windows-1250 was signed so";

  // Exactly one line differs from the untouched day; the chain breaks at the next digest.
  auto good = splitLines(readFile(a.journal(2))), bad = splitLines(readFile(t.journal(2)));
  ASSERT_EQ(good.size(), bad.size());
  size_t changed = 0, differing = 0;
  for (size_t i = 0; i < good.size(); ++i)
    if (good[i] != bad[i]) changed = i, ++differing;
  ASSERT_EQ(differing, 1u);
  size_t regx = changed;
  while (bad[regx].rfind("@REGX=", 0) != 0) ++regx;
  // The script counts lines from one and the vector from zero, hence the + 1.
  EXPECT_EQ(chainCheck(t.journal(2)), "mismatch " + std::to_string(regx + 1) + "\n");

  // The checksum in the day's Z record still equals the one in the altered journal, so the
  // signature block was left as it was when the text changed.
  EXPECT_EQ(zSigHash(bytesOf(t.dir / "eprom.bin"), 2), lastChecksumLine(t.journal(2)));

  EXPECT_EQ(chainCheck(made["u"].journal(3)).rfind("mismatch ", 0), 0u)
      << "a day whose first sale names no digit is tampered all the same";
}

TEST_F(PrinterData, ZLabelLineInEitherCodePage) {
  auto label = [](const fs::path& j) {
    for (const auto& l : splitLines(readFile(j)))
      if (l.rfind("Denn", 0) == 0) return l;
    return std::string();
  };
  std::string cp852 = label(made["a"].journal(3)), cp1250 = label(made["t"].journal(3));
  // In code page 852 á is A0 and č is 9F; in Windows-1250 they are E1 and E8. The label has 19
  // characters, and with 21 spaces and 4 digits the line is 44 wide.
  EXPECT_EQ(cp852, std::string("Denn\xA0 uz\xA0vierka \x9F.:") + std::string(21, ' ') + "0003");
  EXPECT_EQ(cp1250, std::string("Denn\xE1 uz\xE1vierka \xE8.:") + std::string(21, ' ') + "0003");
  // The chain is computed over the bytes as stored, so the other code page does not break it.
  EXPECT_EQ(chainCheck(made["t"].journal(3)).rfind("checked", 0), 0u);
}

TEST_F(PrinterData, SameSeedSameDaysOtherSeedOtherPrinter) {
  const Made &a = made["a"], &b = made["b"], &c = made["c"];
  EXPECT_EQ(a.dkp, b.dkp);
  // A longer run must not disturb the earlier days: adding days only appends journals.
  for (int z = 1; z <= 3; ++z) EXPECT_EQ(readFile(a.journal(z)), readFile(b.journal(z))) << z;
  EXPECT_TRUE(fs::exists(b.journal(5)));
  EXPECT_FALSE(fs::exists(a.journal(4)));
  EXPECT_EQ(readFile(a.dir / "printer.key"), readFile(b.dir / "printer.key"));
  EXPECT_NE(a.dkp, c.dkp);
  EXPECT_NE(headerFingerprint(a.journal(1)), headerFingerprint(c.journal(1)));
}

TEST_F(PrinterData, FiscalMemoryCellsAgreeWithTheJournals) {
  const Made& a = made["a"];
  auto img = bytesOf(a.dir / "eprom.bin");
  ASSERT_EQ(img.size(), 4096u * 128);
  int zCells = 0, types = 0;
  for (int n = 0; n < 4096; ++n) {
    const unsigned char* c = cellAt(img, n);
    // A type byte of FF means the cell was never written, so it has no checksum to test.
    if (c[7] == 0xFF) continue;  // erased
    // The last byte of a cell is the CRC of the 127 bytes before it.
    EXPECT_EQ(crc8(c, 127), c[127]) << "cell " << n;
    EXPECT_EQ(c[7] & 0x10, 0x10) << "cell " << n;
    // Each type seen sets its own bit, so type 3 would set the value 8; the loop below then looks
    // for every expected type.
    types |= 1 << (c[7] & 15);
    if ((c[7] & 15) == CT_ZREPORT) ++zCells;
  }
  EXPECT_EQ(zCells, 3);
  for (int t : {CT_FISCALID, CT_ZREPORT, CT_CLEAR, CT_VAT, CT_EVENT, CT_CUSTID, CT_EJPK})
    EXPECT_TRUE(types & (1 << t)) << "cell type " << t;

  const unsigned char* id = cellAt(img, 0);
  EXPECT_EQ(id[7] & 15, CT_FISCALID);
  EXPECT_STREQ(reinterpret_cast<const char*>(id + 16), "SK");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(id + 32)), a.dkp);

  auto pkg = keyPackage(img);
  EXPECT_GT(pkg.size(), 400u);
  // Eight cells of at most 110 bytes give 880.
  EXPECT_LE(pkg.size(), 880u);
  // 0x99 opens an OpenPGP public key packet in the old format with a two-byte length.
  EXPECT_EQ(pkg[0], 0x99);

  bool negative = false;
  for (int z = 1; z <= 3; ++z) {
    EXPECT_EQ(zSigHash(img, z), lastChecksumLine(a.journal(z))) << z;
    // The closing date in the Z record is the date of the journal's "Closed:" line.
    auto lines = splitLines(readFile(a.journal(z)));
    // The date follows the 8 characters of "Closed: ".
    std::string closed = lines.back().substr(8, 10);  // YYYY.MM.DD
    for (int n = 0; n <= 4031; ++n) {
      const unsigned char* c = cellAt(img, n);
      if ((c[7] & 15) != CT_ZREPORT || (c[8] | c[9] << 8) != z) continue;
      int day, month, year;
      // The packed date sits at offset 121, just before the checksum bytes at 123, and its year
      // counts from 2000.
      pdateDecode(c + 121, &day, &month, &year);
      char text[40];
      snprintf(text, sizeof text, "%04d.%02d.%02d", 2000 + year, month, day);
      EXPECT_EQ(closed, text);
      // Six amounts of 8 bytes start at 73, 81 and so on to 113; the last ends at byte 120, right
      // before the date. One negative amount on any of the three days is enough.
      for (int off = 73; off <= 113; off += 8) negative |= ml2d(c + off) < 0;
    }
  }
  EXPECT_TRUE(negative) << "some amounts are negative";
}

// Decodes base64 and then a zlib stream, unlike the gzip of the download tests. Failures come back
// as marker texts, and so does a result over 65536 bytes, so the callers' checks on content or
// size fail.
std::string inflate(const std::string& b64text) {
  std::vector<unsigned char> raw(b64text.size());
  int n = b64dec(b64text.c_str(), raw.data(), raw.size());
  if (n < 0) return "<bad base64>";
  std::vector<unsigned char> out(65536);
  uLongf len = out.size();
  if (uncompress(out.data(), &len, raw.data(), static_cast<uLong>(n)) != Z_OK) return "<bad zlib>";
  return std::string(out.begin(), out.begin() + static_cast<long>(len));
}

TEST_F(PrinterData, JournalLayout) {
  const Made& a = made["a"];
  std::string text = readFile(a.journal(2));
  // A line feed must follow a carriage return throughout the journal, the signed part included.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  auto lines = splitLines(text);
  EXPECT_EQ(lines[0].rfind("Created: ", 0), 0u);
  EXPECT_EQ(lines[5], "-----BEGIN PGP SIGNED MESSAGE-----");
  EXPECT_EQ(lines[8].rfind("@TIA=", 0), 0u);
  EXPECT_EQ(lines.back().rfind("Closed: ", 0), 0u);
  EXPECT_EQ(lines[lines.size() - 2], "");
  auto sig = std::find(lines.begin(), lines.end(), "-----BEGIN PGP SIGNATURE-----");
  ASSERT_NE(sig, lines.end());
  // The iterator is indexed, so this is the line right after the signature's opening line.
  EXPECT_EQ(sig[1], "Version: Vamor16 DSS/DSA");

  // Groups: every slice but the last of a group is 64 characters; both inflate.
  std::string tr, reg;
  int trGroups = 0, regGroups = 0, mf = 0;
  // Documents run up to the key trailer.
  auto key = std::find(lines.begin(), sig, "- -----BEGIN PGP PUBLIC KEY BLOCK-----");
  ASSERT_NE(key, sig);
  // The documents start at line index 8. The key trailer line stands behind the range, so lines[i
  // + 1] below is always a valid line.
  for (size_t i = 8; i < static_cast<size_t>(key - lines.begin()); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("@TR=", 0) == 0) {
      tr += l.substr(4);
      // A following @TR= line means the group goes on, so this slice must be full: 4 characters of
      // prefix and 64 of data make 68.
      if (lines[i + 1].rfind("@TR=", 0) == 0) {
        EXPECT_EQ(l.size(), 68u);
      } else {
        // The slices are pieces of one base64 text and can be decoded only once they are joined.
        std::string rec = inflate(tr);
        EXPECT_TRUE(rec.size() > 4 && isdigit(rec[0]) && rec.back() == '\n') << rec;
        tr.clear();
        ++trGroups;
      }
    } else if (l.rfind("@REG", 0) == 0 && l.rfind("@REGX=", 0) != 0) {
      reg += l.substr(l.find('=') + 1);
      // A group of register slices has to be closed by an @REGX= line. Any other follower means a
      // further slice, so this one must be full: everything up to "=" and 64 characters after it.
      if (lines[i + 1].rfind("@REGX=", 0) != 0) {
        EXPECT_EQ(l.size(), l.find('=') + 65);
      } else {
        EXPECT_EQ(inflate(reg).size(), 2904u);
        reg.clear();
        ++regGroups;
      }
    } else if (l == "MF ") {
      // The line is matched with its trailing space, which is part of the journal text.
      ++mf;
    } else if (l.rfind("- ", 0) != 0 && l.rfind("@", 0) != 0) {
      // What remains is printed text, at most 44 columns wide; dash-escaped armour lines and @
      // records are exempt.
      EXPECT_LE(l.size(), 44u) << l;
    }
  }
  EXPECT_GE(trGroups, 4);  // the deposit and at least three receipts
  EXPECT_GE(regGroups, 6);
  EXPECT_GE(mf, 4);
  EXPECT_EQ(a.journal(2).filename().string(), a.dkp + "-0002.ej");
}

TEST_F(PrinterData, PrivateKeyStaysPrivate) {
  const Made& a = made["a"];
  struct stat st {};
  ASSERT_EQ(stat((a.dir / "printer.key").c_str(), &st), 0);
  // Only the owner may read or write the key file; the mask removes the file type bits from the
  // mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string key = readFile(a.dir / "printer.key");
  // Takes the 40 characters after the "x=" line start, the private number, which must not appear
  // in the program's output.
  auto x = key.substr(key.find("\nx=") + 3, 40);
  EXPECT_EQ(a.out.find(x), std::string::npos);
  // Shows that the output searched above was really captured and not empty.
  EXPECT_NE(a.out.find("DKP: " + a.dkp), std::string::npos);
}

// Every file under dir: its bytes and its modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Names relative to dir let the snapshots of two different printers be compared.
    std::string rel = fs::relative(e.path(), dir).string();
    // Directories are entered too, with a marker for content, so their times count when two
    // snapshots are compared whole.
    files[rel] = {e.is_regular_file() ? readFile(e.path()) : "<dir>", e.last_write_time()};
  }
  return files;
}

TEST_F(PrinterData, ExtendedPrinterKeepsItsFilesAndEqualsOneMadeWithEveryDay) {
  Made x = make("x", {"--days", "3", "--seed", "7"});
  auto before = snapshot(x.dir);
  auto r = run({testsupport::tool("kuv"), "make-printer", x.dir.string(), "--extend", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("-0003.ej"), std::string::npos) << "only the new journals are listed";
  EXPECT_NE(r.out.find("journal: " + x.journal(5).string()), std::string::npos) << r.out;
  auto after = snapshot(x.dir);

  // The earlier files as they were: journals, key entry, key; the image's written cells.
  for (const auto& [name, file] : before) {
    // Extending may change these: the journal directory's time, the image, the recipe and the
    // simulated file system. Everything else must keep both bytes and time.
    if (name == "ej" || name == "eprom.bin" || name == "make-printer.txt" ||
        name.rfind("fs", 0) == 0)
      continue;
    EXPECT_TRUE(after.at(name) == file) << name << " changed";
  }
  const std::string &was = before.at("eprom.bin").first, &now = after.at("eprom.bin").first;
  ASSERT_EQ(was.size(), now.size());
  // Goes cell by cell: a cell that held data must stay as it was, while one that was all FF may be
  // filled by the new days.
  for (size_t at = 0; at < was.size(); at += 128)
    if (was.substr(at, 128) != std::string(128, '\xFF')) {
      EXPECT_EQ(was.substr(at, 128), now.substr(at, 128)) << "cell " << at / 128;
    }

  // Byte for byte and time for time the printer made with five days from the start.
  auto five = snapshot(made["b"].dir);
  // Equal counts, together with the loop below finding each name, rule out extra files.
  EXPECT_EQ(after.size(), five.size());
  for (const auto& [name, file] : five) {
    ASSERT_TRUE(after.count(name)) << name << " missing";
    EXPECT_TRUE(after.at(name).first == file.first) << name << " differs";
    // The journals' and the file system's times too (the others say when each was made).
    if (name.rfind("ej/", 0) == 0 || name.rfind("fs", 0) == 0) {
      EXPECT_TRUE(after.at(name).second == file.second) << name;
    }
  }
  EXPECT_EQ(zSigHash(bytesOf(x.dir / "eprom.bin"), 5), lastChecksumLine(x.journal(5)));

  // Extended again, with a new day tampered: its chain breaks, the others stay whole.
  r = run(
      {testsupport::tool("kuv"), "make-printer", x.dir.string(), "--extend", "2", "--tamper", "7"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The printer now has 3 + 2 + 2 days, so 6 and 7 are the new ones and only 7 was to be tampered.
  EXPECT_EQ(chainCheck(x.journal(6)).rfind("checked", 0), 0u);
  EXPECT_EQ(chainCheck(x.journal(7)).rfind("mismatch ", 0), 0u);
  EXPECT_TRUE(readFile(x.journal(5)) == readFile(made["b"].journal(5)));
  fs::remove_all(x.dir);
}

TEST_F(PrinterData, ExtendRefusesWhatItCannotDoAndChangesNothing) {
  struct Row {
    const char* label;
    std::vector<std::string> args;       // after DIR
    void (*spoil)(const fs::path& dir);  // done to the printer first, or nullptr
  };
  // Each printer starts with three days. Extending by 2 makes only days 4 and 5 new, so tampering
  // with 2 or 9 is out of range, and 9998 more would give day 10001, beyond four digits.
  const Row rows[] = {
      {"seed given", {"--extend", "1", "--seed", "7"}, nullptr},
      {"days given", {"--extend", "1", "--days", "9"}, nullptr},
      {"start date given", {"--extend", "1", "--start-date", "2020-01-01"}, nullptr},
      {"no days", {"--extend", "0"}, nullptr},
      {"too many days", {"--extend", "9998"}, nullptr},
      {"an old day tampered", {"--extend", "2", "--tamper", "2"}, nullptr},
      {"a day past the new ones", {"--extend", "2", "--tamper", "9"}, nullptr},
      {"no recipe",
       {"--extend", "1"},
       [](const fs::path& d) { fs::remove(d / "make-printer.txt"); }},
      {"another seed recorded",
       {"--extend", "1"},
       [](const fs::path& d) {
         std::string r = readFile(d / "make-printer.txt");
         // The recipe now names a seed that does not produce the files beside it.
         r.replace(r.find("seed 7"), 6, "seed 8");
         std::ofstream(d / "make-printer.txt") << r;
       }},
      {"a cell changed",
       {"--extend", "1"},
       [](const fs::path& d) {
         // Opening for both reading and writing keeps the file's content; plain output would empty
         // it.
         std::fstream f(d / "eprom.bin", std::ios::in | std::ios::out | std::ios::binary);
         // Byte 20 of cell 3, file offset 404, lies inside a cell's data.
         f.seekp(3 * 128 + 20);
         f.put('X');
       }},
      {"fewer days in the image than recorded",
       {"--extend", "1"},
       [](const fs::path& d) {
         std::string r = readFile(d / "make-printer.txt");
         // The recipe now claims two days while the image holds three Z records.
         r.replace(r.find("days 3"), 6, "days 2");
         std::ofstream(d / "make-printer.txt") << r;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Made m = make("refused", {"--days", "3", "--seed", "7"});
    if (row.spoil) row.spoil(m.dir);
    // Taken after the spoiling, so that only changes made by the refused command count.
    auto before = snapshot(m.dir);
    std::vector<std::string> argv = {testsupport::tool("kuv"), "make-printer", m.dir.string()};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    auto r = run(argv);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.rfind("kuv make-printer: ", 0), 0u) << r.out;
    // The snapshots hold times as well, so even rewriting a file with the same bytes would fail
    // here.
    EXPECT_TRUE(snapshot(m.dir) == before) << "the printer changed: " << r.out;
    // The rows share one directory name, so the next row needs it gone to start from a new
    // printer.
    fs::remove_all(m.dir);
  }
}

TEST(PrinterDataArgs, BadArgumentsAreRefused) {
  // Empty strings are left out of the command line, so the first row runs make-printer with no
  // directory at all, and "DIR" is replaced by a path inside the temporary directory.
  const char* rows[][3] = {{"", "", ""},
                           {"DIR", "--days", "abc"},
                           {"DIR", "--seed", "-1"},
                           {"DIR", "--tamper", "0"},
                           {"DIR", "--bogus", ""}};
  testsupport::TempDir dir("kuv-args");
  for (auto& row : rows) {
    std::vector<std::string> argv = {testsupport::tool("kuv"), "make-printer"};
    for (const char* a : row)
      if (*a) argv.push_back(std::string(a) == "DIR" ? (dir / "p").string() : a);
    auto r = run(argv);
    EXPECT_EQ(r.status, 1) << row[1] << " " << row[2];
    EXPECT_FALSE(r.out.empty());
  }
  // Checked once after all rows: none of the refused commands may have left an image behind.
  EXPECT_FALSE(fs::exists(dir / "p" / "eprom.bin"));
}

}  // namespace
