// The readers and the report of varnel-sk, fed from memory.
#include "crosscheck/varnel.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crosscheck/gpgstatus.h"

namespace {

using varnel::identity_t;
using varnel::PieceReader;

// A reader over a copy of `text`.
class MemReader {
 public:
  explicit MemReader(std::string text) : text_(std::move(text)) {
    f_ = fmemopen(text_.data(), text_.size(), "r");
  }
  ~MemReader() {
    if (f_) std::fclose(f_);
  }
  PieceReader* get() {
    reader_ = PieceReader(f_);
    return &reader_;
  }

 private:
  std::string text_;
  std::FILE* f_ = nullptr;
  PieceReader reader_{nullptr};
};

std::vector<std::string> pieces(const std::string& text) {
  MemReader m(text);
  PieceReader* r = m.get();
  std::vector<std::string> out;
  std::string p;
  while (r->next(&p)) out.push_back(p);
  return out;
}

std::string reportOf(const identity_t& eprom, const identity_t& ej, int* code) {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  *code = varnel::report(&eprom, &ej, f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// Base64 lines of 64 characters made with OpenSSL's encoder, not ours.
std::vector<std::string> base64Lines(const std::string& raw) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < raw.size(); pos += 48) {
    std::string chunk = raw.substr(pos, 48);
    std::string enc(4 * ((chunk.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(enc.data()),
                            reinterpret_cast<const unsigned char*>(chunk.data()),
                            static_cast<int>(chunk.size()));
    enc.resize(static_cast<size_t>(n));
    lines.push_back(enc);
  }
  return lines;
}

std::string keyIdOfDigest(const std::string& raw) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(raw.data(), raw.size(), md, &len, EVP_sha1(), nullptr);
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", md[12 + i]);
  return hex;
}

TEST(PieceReader, TextModeLinesInPiecesOf1023) {
  EXPECT_EQ(pieces("a\r\nb\nc"), (std::vector<std::string>{"a\n", "b\n", "c"}));
  EXPECT_EQ(pieces("lone\rcr\r\n\r"), (std::vector<std::string>{"lone\rcr\n", "\r"}));
  std::string longLine(1023 + 5, 'x');
  EXPECT_EQ(pieces(longLine + "\r\n"),
            (std::vector<std::string>{std::string(1023, 'x'), "xxxxx\n"}));
  // CR LF counts as one character, also where it straddles the piece limit ...
  EXPECT_EQ(pieces(std::string(1022, 'w') + "\r\nv"),
            (std::vector<std::string>{std::string(1022, 'w') + "\n", "v"}));
  // ... or the reader's 64 KiB buffer.
  std::string lines;
  for (int i = 0; i < 65; ++i) lines += std::string(1000, 'a') + "\n";
  std::vector<std::string> got = pieces(lines + std::string(470, 'b') + "\r\nc");
  ASSERT_EQ(got.size(), 67u);
  EXPECT_EQ(got[65], std::string(470, 'b') + "\n");
  // A line of exactly 1023 characters leaves its line end as a piece of its own.
  EXPECT_EQ(pieces(std::string(1023, 'y') + "\r\nz\r\n"),
            (std::vector<std::string>{std::string(1023, 'y'), "\n", "z\n"}));
}

// The audit cuts the journal reader's lines into the cross-check's pieces: the same pieces
// varnel-sk reads from the file, however long the line and wherever a CR stands.
TEST(PieceReader, TheJournalReadersLinesCutIntoTheSamePieces) {
  const std::string x(70000, 'x'), full(journal::kMaxLineLength, 'q');
  const std::string texts[] = {
      "a\r\nb\nc",
      "lone\rcr\r\n\r",
      std::string(1022, 'w') + "\r\nv",
      std::string(1023, 'y') + "\r\nz\r\n",
      x + "\r\n" + x + "\r" + x + "\n" + x,
      full + "\r\n" + full + "\r",
      full.substr(1) + "\r\r\n",
  };
  for (const std::string& text : texts) {
    std::vector<std::string> cut;
    {
      std::string copy = text;
      std::FILE* f = fmemopen(copy.data(), copy.size(), "r");
      ASSERT_NE(f, nullptr);
      journal::LineReader lines(f, journal::kJournalLineParts);
      journal::PieceCutter cutter;
      std::string line;
      std::string_view piece;
      while (lines.next(&line)) {
        cutter.add(line, lines.lineEnd(), lines.partial());
        while (cutter.next(&piece)) cut.emplace_back(piece);
      }
      std::fclose(f);
    }
    EXPECT_TRUE(cut == pieces(text)) << text.substr(0, 40);
  }
}

TEST(Names, FiscalIdFromUid) {
  EXPECT_EQ(varnel::fiscalIdFromUid("mf.1234567890123456@0123456789ab.tarvex.sk"),
            "1234567890123456");
  EXPECT_EQ(varnel::fiscalIdFromUid("no-dot@x"), "");
  EXPECT_EQ(varnel::fiscalIdFromUid("mf.nodomain"), "nodomain");
}

// A small journal: header lines, Z label, DKP lines, key trailer, signature block.
struct Journal {
  std::string zLabel = "Denn\xA0 uz\xA0vierka \x9F.:           0005";  // code page 852
  std::string key = std::string("\x99\x01\xA2\x04", 4) + std::string(200, '\x5A') + "uid";
  std::vector<std::string> extraKeyLines;
  bool keyChecksum = true;
  std::string text() const {
    std::string t =
        "Created: 2009.06.29 08:00:01 CEST\r\n"
        "UID: mf.1234567890123456@0123456789ab.tarvex.sk\r\n"
        "Key: A7EF 8F8B 5A8A 8462 DA02\r\n"
        "     2766 C928 7802 06CD 10CA\r\n\r\n"
        "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA1\r\n\r\n"
        "@TIA=2020202020\r\n"
        "          DKP: 1111111111111111   \r\n"
        "=not a hash line\r\n" +
        zLabel + "   \r\n" +
        "\tDKP: 1234567890123456\r\n"
        "MF \r\n\r\n1234567890123456\r\n"
        "- -----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\n";
    for (const std::string& l : base64Lines(key)) t += l + "\r\n";
    for (const std::string& l : extraKeyLines) t += l + "\r\n";
    if (keyChecksum) t += "=KeyC\r\n";
    t += "- -----END PGP PUBLIC KEY BLOCK-----\r\n\r\n"
         "-----BEGIN PGP SIGNATURE-----\r\nVersion: Vamor16 DSS/DSA\r\n\r\n"
         "iD8DBQFKSGg8\r\n"
         "=Sig1\r\n"
         "-----END PGP SIGNATURE-----\r\n\r\nClosed: 2009.06.29 23:59:58 CEST\r\n";
    return t;
  }
};

identity_t scan(const std::string& text) {
  MemReader m(text);
  identity_t ej;
  varnel::scanJournal(m.get(), &ej);
  return ej;
}

TEST(ScanJournal, FindsZNumberDkpSignatureHashAndKeyDigest) {
  Journal j;
  identity_t ej = scan(j.text());
  EXPECT_EQ(ej.znumInternal, 5);
  EXPECT_EQ(ej.fiscalID, "1234567890123456");  // the last DKP line, leading blanks skipped
  ASSERT_TRUE(ej.sigHash.has_value());
  EXPECT_EQ(*ej.sigHash, "=Sig1");  // the key block's "=KeyC" ends the block, no candidate
  EXPECT_EQ(ej.keyID, keyIdOfDigest(j.key));
  EXPECT_TRUE(ej.layout);

  // The same text with LF line ends reads the same.
  std::string lf = j.text();
  for (size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.erase(p, 1);
  identity_t ejLf = scan(lf);
  EXPECT_EQ(ejLf.keyID, ej.keyID);
  EXPECT_EQ(ejLf.znumInternal, 5);
  EXPECT_TRUE(ejLf.layout);
}

// Only the signed text gives the Z label, the DKP and the key; only the signature block's
// checksum line gives the signature hash. A file with such lines elsewhere is no journal.
TEST(ScanJournal, ValuesOutsideTheSignedTextAreNotRead) {
  const std::string zLabel = "Denn\xA0 uz\xA0vierka \x9F.:           0009\r\n";
  const std::string dkp = "  DKP: 9999999999999999\r\n";
  const std::string key = "- -----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nAAEC\r\n=AAAA\r\n";
  Journal j;
  const std::string text = j.text();
  const size_t armor = text.find("-----BEGIN PGP SIGNED MESSAGE-----");
  const size_t signature = text.find("-----BEGIN PGP SIGNATURE-----");
  // Nothing is read from where the file left the layout on.
  struct Case {
    std::string text;
    int znum;
    std::string dkp, sigHash;
  } cases[] = {
      {text + zLabel + dkp + key + "=Zzz9\r\n", 5, "1234567890123456", "=Sig1"},
      {text.substr(0, armor) + zLabel + dkp + text.substr(armor), 0, "", ""},
      {text.substr(0, signature) + "-----END PGP SIGNED MESSAGE-----\r\n" + zLabel + dkp +
           text.substr(signature),
       5, "1234567890123456", ""},
  };
  for (const Case& c : cases) {
    identity_t ej = scan(c.text);
    EXPECT_FALSE(ej.layout) << c.text;
    EXPECT_EQ(ej.znumInternal, c.znum) << c.text;
    EXPECT_EQ(ej.fiscalID, c.dkp) << c.text;
    EXPECT_EQ(ej.sigHash.value_or(""), c.sigHash) << c.text;
  }
}

TEST(ScanJournal, ZLabelForms) {
  struct Case {
    std::string line;
    int znum;
  } cases[] = {
      {"Denn\xE1 uz\xE1vierka \xE8.:           0017", 17},  // code page 1250
      {"Denn\xA0 uz\xA0vierka \x9F.:", 0},                  // ends before the number
      {"Denn\xA0 uz\xA0vierka \x9F.:12", 2},                // the number starts at byte 21
      {"Denn\xA0 uz\xA0vierka \x9F.:  -3", -3},
      {"Denn\xA0 uz\xA0vierka \x9F.:  123456789012", INT_MAX},
      {"Denna uzavierka c.:           0017", 0},  // plain ASCII is no label
  };
  for (const Case& c : cases) {
    Journal j;
    j.zLabel = c.line;
    EXPECT_EQ(scan(j.text()).znumInternal, c.znum) << c.line;
  }
}

TEST(ScanJournal, KeyLineOutsideTheAlphabetAddsNothing) {
  Journal j;
  j.extraKeyLines = {"AAAA AAAA", "AA*A", "\x80\x81\x82\x83"};
  EXPECT_EQ(scan(j.text()).keyID, keyIdOfDigest(j.key));

  // A key block without its checksum line digests up to the end of the signed text.
  Journal cut;
  cut.keyChecksum = false;
  EXPECT_EQ(scan(cut.text()).keyID, keyIdOfDigest(cut.key));
}

TEST(ScanJournal, DamagedJournalsNeverReadOutOfBounds) {
  // Pieces of the real structure, shuffled with noise; the sanitizers watch.
  const std::string parts[] = {
      "- -----BEGIN PGP PUBLIC KEY BLOCK-----\r\n",
      "Denn\xA0 uz\xA0vierka \x9F.:",
      "Denn\xE1 uz\xE1vierka \xE8.: 99999999999999999999",
      "DKP: ",
      "=abcd\r\n",
      "=",
      "\r",
      "\n",
      std::string("\0\0", 2),
      std::string(1100, 'A'),
      "mQGiBEpIRk0RBACw////\r\n",
      "\xFF\xFE",
  };
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (unsigned n = next() % 40; n > 0; --n) text += parts[(next() >> 8) % std::size(parts)];
    identity_t ej;
    MemReader m(text);
    varnel::scanJournal(m.get(), &ej);
    EXPECT_TRUE(ej.keyID.empty() || ej.keyID.size() == 16);
    EXPECT_TRUE(!ej.sigHash || ej.sigHash->size() == 5);
  }
}

TEST(ScanJournal, EmptyFileLeavesEverythingUnset) {
  identity_t ej = scan("");
  EXPECT_EQ(ej.znumInternal, 0);
  EXPECT_EQ(ej.fiscalID, "");
  EXPECT_EQ(ej.keyID, "");
  EXPECT_FALSE(ej.sigHash.has_value());
}

// Status output as GnuPG 2.2 prints it.
constexpr const char* kImport =
    "[GNUPG:] KEY_CONSIDERED A7EF8F8B5A8A8462DA022766C928780206CD10CA 0\n"
    "[GNUPG:] IMPORTED C928780206CD10CA mf.1234567890123456@0123456789ab.tarvex.sk\n"
    "[GNUPG:] IMPORT_OK 1 A7EF8F8B5A8A8462DA022766C928780206CD10CA\n"
    "[GNUPG:] IMPORT_RES 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0\n";

TEST(GpgStatus, ImportGivesKeyIdAndDkp) {
  MemReader m(kImport);
  identity_t eprom;
  varnel::readImportStatus(m.get(), &eprom);
  EXPECT_EQ(eprom.keyID, "C928780206CD10CA");
  EXPECT_EQ(eprom.fiscalID, "1234567890123456");

  // Nothing imported, lines without the prefix, short fields: nothing is taken.
  MemReader none(
      "gpg: [GNUPG:] IMPORT_OK 1 A7EF8F8B5A8A8462DA022766C928780206CD10CA\n"
      "[GNUPG:] IMPORT_OK 1 SHORT\n[GNUPG:] IMPORT_OK\n[GNUPG:] IMPORTED C9\n"
      "[GNUPG:] NODATA 1\n");
  identity_t empty;
  varnel::readImportStatus(none.get(), &empty);
  EXPECT_EQ(empty.keyID, "");
  EXPECT_EQ(empty.fiscalID, "");
}

TEST(GpgStatus, VerifyVerdicts) {
  const std::string good =
      "[GNUPG:] NEWSIG\n"
      "[GNUPG:] GOODSIG C928780206CD10CA mf.1234567890123456@0123456789ab.tarvex.sk\n"
      "[GNUPG:] VALIDSIG A7EF8F8B5A8A8462DA022766C928780206CD10CA 2009-06-29 1246312798 0 4 "
      "0 17 2 01 A7EF8F8B5A8A8462DA022766C928780206CD10CA\n"
      "[GNUPG:] TRUST_ULTIMATE 0 pgp\n";
  const std::string bad =
      "[GNUPG:] NEWSIG\n"
      "[GNUPG:] BADSIG C928780206CD10CA mf.6543210987654321@0123456789ab.tarvex.sk\n";
  const std::string noKey =
      "[GNUPG:] NEWSIG\n"
      "[GNUPG:] ERRSIG 0011223344556677 17 2 01 1246312798 9 -\n"
      "[GNUPG:] NO_PUBKEY 0011223344556677\n";
  struct Case {
    std::string status;
    std::string keyID, fiscalID;
    int sigOK;
  } cases[] = {
      {good, "C928780206CD10CA", "1234567890123456", 1},
      {bad, "C928780206CD10CA", "6543210987654321", 0},
      {noKey, "DIGESTKEYID00000", "1111222233334444", 0},       // the journal's own values stay
      {good + bad, "C928780206CD10CA", "6543210987654321", 0},  // the last one counts
      {bad + good, "C928780206CD10CA", "1234567890123456", 1},
      {"gpg: [GNUPG:] GOODSIG C928780206CD10CA mf.1@x\n", "DIGESTKEYID00000", "1111222233334444",
       0},
  };
  for (const Case& c : cases) {
    MemReader m(c.status);
    identity_t ej;
    ej.keyID = "DIGESTKEYID00000";
    ej.fiscalID = "1111222233334444";
    varnel::verify_t v;
    varnel::readVerifyStatus(m.get(), &ej, &v);
    EXPECT_EQ(ej.keyID, c.keyID) << c.status;
    EXPECT_EQ(ej.fiscalID, c.fiscalID) << c.status;
    EXPECT_EQ(ej.sigOK, c.sigOK) << c.status;
  }
}

// The status lines alone make no verdict: gpg must end well, with exactly one good
// signature by the fiscal memory's key, and report nothing that went wrong.
TEST(GpgStatus, SignatureCountsOnlyWhenNothingElseWasSeen) {
  const std::string fpr = "A7EF8F8B5A8A8462DA022766C928780206CD10CA";
  const std::string good =
      "[GNUPG:] NEWSIG\n"
      "[GNUPG:] GOODSIG C928780206CD10CA mf.1234567890123456@0123456789ab.tarvex.sk\n"
      "[GNUPG:] VALIDSIG " +
      fpr + " 2009-06-29 1246312798 0 4 0 17 2 01 " + fpr + "\n";
  const std::string other = "[GNUPG:] VALIDSIG 00112233445566778899AABBCCDDEEFF00112233 x\n";
  struct Case {
    std::string status;
    int exitStatus;
    bool counts;
  } cases[] = {
      {good, 0, true},
      {good, 2, false},  // gpg failed
      {good + "[GNUPG:] ERROR proc_pkt.plaintext 89_BAD_DATA\n", 0, false},
      {good + good, 0, false},                                           // two messages
      {"[GNUPG:] BADSIG C928780206CD10CA mf.1@x\n" + good, 0, false},    // one good, one bad
      {"[GNUPG:] GOODSIG C928780206CD10CA mf.1@x\n" + other, 0, false},  // another key
      {"[GNUPG:] GOODSIG C928780206CD10CA mf.1@x\n", 0, false},          // no VALIDSIG
      {good + "[GNUPG:] NODATA 1\n", 0, false},
  };
  for (const Case& c : cases) {
    MemReader m(c.status);
    identity_t ej, eprom;
    eprom.fingerprint = fpr;
    varnel::verify_t v;
    varnel::readVerifyStatus(m.get(), &ej, &v);
    v.exitStatus = c.exitStatus;
    EXPECT_EQ(varnel::signatureGood(&v, &eprom), c.counts) << c.status << c.exitStatus;
  }
}

// One split for the cross-check and the audit's second opinion. The audit's own copy split
// at any white space, so that a tab made a status line of "[GNUPG:]\tGOODSIG ..."; gpg
// separates the fields of its status lines with blanks, and the cross-check reads them
// split at blanks: that reading is right, and the one both use now.
TEST(GpgStatus, FieldsSplitAtBlanks) {
  struct Case {
    std::string_view line;
    std::vector<std::string_view> fields;
  } cases[] = {
      {"[GNUPG:] GOODSIG C928780206CD10CA mf.1@x",
       {"[GNUPG:]", "GOODSIG", "C928780206CD10CA", "mf.1@x"}},
      {"[GNUPG:] VALIDSIG A7EF  2009-06-29\r\n", {"[GNUPG:]", "VALIDSIG", "A7EF", "2009-06-29"}},
      {"  [GNUPG:] NEWSIG", {"[GNUPG:]", "NEWSIG"}},  // blanks before and between are no field
      {"[GNUPG:] NODATA\n", {"[GNUPG:]", "NODATA"}},
      {"[GNUPG:]\tGOODSIG C9 mf.1@x", {}},  // a tab is no separator
      {"[GNUPG:] GOODSIG\tC9", {"[GNUPG:]", "GOODSIG\tC9"}},
      {"[GNUPG:]", {}},  // no keyword
      {"[GNUPG:]   \r\n", {}},
      {"[GNUPG:]GOODSIG C9", {}},
      {"gpg: [GNUPG:] GOODSIG C9", {}},
      {"[gnupg:] GOODSIG C9", {}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(varnel::statusFields(c.line), c.fields)
        << testing::PrintToString(std::string(c.line));
}

TEST(SigHash, LastLineWithASecondFieldCounts) {
  struct Case {
    const char* out;
    const char* want;  // nullptr: none found
  } cases[] = {
      {"SIGHASH:=AbC1\n", "=AbC1"},
      {"SIGHASH:=AbC1\nSIGHASH:=XyZ2\r\n", "=XyZ2"},
      {"SIGHASH:=AbC1\nno second field\n", "=AbC1"},
      {"", nullptr},
      {"SIGHASH:\n", nullptr},
  };
  for (const Case& c : cases) {
    MemReader m(c.out);
    identity_t eprom;
    varnel::readSigHash(m.get(), &eprom);
    if (c.want) {
      ASSERT_TRUE(eprom.sigHash.has_value()) << c.out;
      EXPECT_EQ(*eprom.sigHash, c.want);
    } else {
      EXPECT_FALSE(eprom.sigHash.has_value()) << c.out;
    }
  }
}

TEST(Report, EverythingOk) {
  identity_t eprom, ej;
  eprom.keyID = ej.keyID = "C928780206CD10CA";
  eprom.fiscalID = ej.fiscalID = "1234567890123456";
  eprom.sigHash = ej.sigHash = "=Sig1";
  ej.znumInternal = ej.znumExternal = 5;
  ej.sigOK = 1;
  int code;
  EXPECT_EQ(reportOf(eprom, ej, &code),
            "     prom.keyID: C928780206CD10CA\n"
            "       ej.keyID: C928780206CD10CA\n"
            "  prom.fiscalID: 1234567890123456\n"
            "    ej.fiscalID: 1234567890123456\n"
            "   prom.sigHash: =Sig1\n"
            "     ej.sigHash: =Sig1\n"
            "ej.znumInternal: 5\n"
            "ej.znumExternal: 5\n"
            "\n"
            "Everything is OK\n");
  EXPECT_EQ(code, 0);
}

TEST(Report, EveryCheckFailing) {
  identity_t eprom, ej;
  eprom.keyID = "C928780206CD10CA";
  ej.keyID = "C928780206CD10CA";
  eprom.fiscalID = "1234567890123456";
  ej.fiscalID = "1234567890123457";
  ej.sigHash = "=Sig1";
  ej.znumInternal = 5;
  ej.znumExternal = 6;
  int code;
  EXPECT_EQ(reportOf(eprom, ej, &code),
            "     prom.keyID: C928780206CD10CA\n"
            "       ej.keyID: C928780206CD10CA\n"
            "  prom.fiscalID: 1234567890123456\n"
            "    ej.fiscalID: 1234567890123457\n"
            "   prom.sigHash: (null)\n"
            "     ej.sigHash: (untrustworthy)\n"
            "ej.znumInternal: 5\n"
            "ej.znumExternal: 6\n"
            "\n"
            "          error: ej file does not belong to  prom\n"
            "          error: ej filename invalid (Z number mismatch)\n"
            "          error: signature hash invalid\n"
            "          error: ej.content changed\n"
            "Checking failed\n");
  EXPECT_EQ(code, 2);

  // A good signature on a journal without a checksum line: "(null)" on line 5.
  ej = eprom;
  ej.sigOK = 1;
  eprom.sigHash = "=Sig1";
  EXPECT_EQ(reportOf(eprom, ej, &code),
            "     prom.keyID: C928780206CD10CA\n"
            "       ej.keyID: C928780206CD10CA\n"
            "  prom.fiscalID: 1234567890123456\n"
            "    ej.fiscalID: 1234567890123456\n"
            "   prom.sigHash: =Sig1\n"
            "     ej.sigHash: (null)\n"
            "ej.znumInternal: 0\n"
            "ej.znumExternal: 0\n"
            "\n"
            "          error: signature hash invalid\n"
            "Checking failed\n");
  EXPECT_EQ(code, 2);
}

}  // namespace
