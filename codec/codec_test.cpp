/*
 * Checks the codec helpers against published vectors, OpenSSL, the gpg program and worked figures.
 * Base64 text goes through enc and dec, which turn a result or a failure into one comparable
 * string, while the room tests call the functions directly with exact sizes. The armor test runs
 * shell commands, so it needs gpg and gpgconf on the path and a writable temporary directory. The
 * remaining tests feed fixed values to the checksum, hex, money and progress functions and compare
 * bytes, numbers or text.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/armor.h"
#include "codec/base64.h"
#include "codec/crc.h"
#include "codec/hex.h"
#include "codec/money.h"
#include "codec/progress.h"

namespace {

const auto* bytes(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}

// A negative result becomes "<-1>", which cannot be mistaken for encoded text because "<" is in
// neither alphabet. Taking the length from the return value, not from the NUL, also checks that
// count.
std::string enc(const std::string& in, bool vamor, size_t destsize = 1024) {
  std::vector<char> out(destsize + 1, '#');
  int n = (vamor ? b64encVamor : b64enc)(bytes(in.data()), in.size(), out.data(), destsize);
  return n < 0 ? std::string("<-1>") : std::string(out.data(), static_cast<size_t>(n));
}

// Returns the decoded bytes, or "<-1>".
std::string dec(const char* in, bool vamor, size_t destsize = 1024) {
  std::vector<unsigned char> out(destsize + 1);
  int n = (vamor ? b64decVamor : b64dec)(in, out.data(), destsize);
  return n < 0 ? std::string("<-1>") : std::string(reinterpret_cast<char*>(out.data()), n);
}

TEST(Base64, Rfc4648Vectors) {
  const char* rows[][2] = {{"", ""},
                           {"f", "Zg=="},
                           {"fo", "Zm8="},
                           {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="},
                           {"fooba", "Zm9vYmE="},
                           {"foobar", "Zm9vYmFy"}};
  for (auto& r : rows) {
    EXPECT_EQ(enc(r[0], false), r[1]) << r[0];
    EXPECT_EQ(dec(r[1], false), r[0]) << r[1];
  }
}

TEST(Base64, AlphabetsDifferInSixtyThirdCharacterAndPad) {
  // One byte fills two characters, the second padded with zero bits, and two pads complete the
  // group of four.
  EXPECT_EQ(enc(std::string(1, '\0'), false), "AA==");
  EXPECT_EQ(enc(std::string(1, '\0'), true), "AA**");
  // 24 one bits split into four sixes of value 63, so the last character of the alphabet comes out
  // four times.
  EXPECT_EQ(enc("\xff\xff\xff", false), "////");
  EXPECT_EQ(enc("\xff\xff\xff", true), "----");
  // FB EF BE is the bit group 111110 four times, value 62, which is "+" here too.
  EXPECT_EQ(enc("\xfb\xef\xbe", true), "++++");
  EXPECT_EQ(enc("ab", true), "YWI*");
  EXPECT_EQ(dec("----", true), "\xff\xff\xff");
  EXPECT_EQ(dec("YWI*", true), "ab");
  // Each alphabet's foreign characters and any white space are refused.
  for (const char* bad : {"/AAA", "AA A", "AA\r\n", "AA\n",
                          "\x80"
                          "AAA"})
    EXPECT_EQ(dec(bad, true), "<-1>") << bad;
  // The standard alphabet in turn refuses the other one's "-" and its "*" pad, here met before any
  // "=" could end the decoding.
  for (const char* bad : {"-AAA", "AA\tA", "Zg*="}) EXPECT_EQ(dec(bad, false), "<-1>") << bad;
}

// The room needed is four characters per started group of three bytes plus the NUL, even for empty
// input, which needs 1.
TEST(Base64, EncoderNeedsRoomForTheNul) {
  char buf[8];
  EXPECT_EQ(b64enc(bytes(""), 0, buf, 1), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(b64enc(bytes(""), 0, buf, 0), -1);
  EXPECT_EQ(b64enc(bytes("abc"), 3, buf, 4), -1);
  EXPECT_EQ(b64enc(bytes("abc"), 3, buf, 5), 4);
  // A single byte is padded to four characters, so it needs 5 like a full group; "abcd" below
  // starts a second group and needs 9.
  EXPECT_EQ(b64enc(bytes("a"), 1, buf, 4), -1);
  EXPECT_EQ(b64enc(bytes("a"), 1, buf, 3), -1);
  EXPECT_EQ(b64enc(bytes("abcd"), 4, buf, 8), -1);
}

// A text ending in a partial group needs one byte more room than it yields: "YWJjZG" gives 4 bytes
// but is refused with room for 4 and accepted with 5. Whole groups need just their own bytes. A
// lone "Y" holds only six bits, so it yields nothing yet still needs room for 1.
TEST(Base64, DecoderRoomRules) {
  struct Row {
    const char* text;
    size_t room;
    int want;
  } rows[] = {
      {"YWJj", 3, 3}, {"YWJj", 2, -1}, {"YWJjZG", 4, -1}, {"YWJjZG", 5, 4}, {"YW", 1, -1},
      {"YW", 2, 1},   {"YW==", 2, 1},  {"YWJ", 3, 2},     {"YWJ", 2, -1},   {"", 0, 0},
      {"=", 0, 0},    {"Y", 1, 0},     {"Y", 0, -1},
  };
  for (auto& r : rows) {
    unsigned char out[16];
    EXPECT_EQ(b64dec(r.text, out, r.room), r.want) << r.text << " into " << r.room;
  }
}

TEST(Base64, DecodingStopsAtFirstPad) {
  EXPECT_EQ(dec("YW=garbage!", false), "a");
  EXPECT_EQ(dec("YW*garbage!", true), "a");
  // The decoder gets a plain C string, so the embedded NUL ends the input and the second group is
  // not seen.
  EXPECT_EQ(dec("Zm9v\0Zm9v", false), "foo");
}

TEST(Base64, MatchesOpenSslOnRandomBuffers) {
  // A fixed seed gives the same buffers on each run, so a failure can be repeated from its length
  // alone.
  std::mt19937 gen(7);
  // Steps of 7 pass through all three remainders modulo 3, hence through no pad, one pad and two
  // pads.
  for (size_t len = 0; len < 300; len += 7) {
    std::string in(len, '\0');
    for (auto& c : in) c = static_cast<char>(gen());
    // EVP_EncodeBlock also writes a NUL, which its returned length leaves out.
    std::vector<unsigned char> ref(4 * ((len + 2) / 3) + 1);
    int refLen = EVP_EncodeBlock(ref.data(), bytes(in.data()), static_cast<int>(len));
    std::string refText(reinterpret_cast<char*>(ref.data()), refLen);
    std::string ours = enc(in, false);
    ASSERT_EQ(ours, refText) << len;
    ASSERT_EQ(dec(ours.c_str(), false), in) << len;
    // The printer alphabet round-trips the same bytes.
    std::string vamorText = enc(in, true);
    ASSERT_EQ(dec(vamorText.c_str(), true), in) << len;
  }
}

TEST(Crc, PublishedCheckValues) {
  // The usual check input for CRCs is the nine ASCII digits, without the NUL.
  EXPECT_EQ(crc8(bytes("123456789"), 9), 0xA1);
  EXPECT_EQ(crc8(bytes(""), 0), 0);
  EXPECT_EQ(crc24(CRC24_INIT, bytes("123456789"), 9), 0x21CF02u);
  EXPECT_EQ(crc24(CRC24_INIT, bytes(""), 0), CRC24_INIT);
  // Continuing the register equals one pass over the whole.
  EXPECT_EQ(crc24(crc24(CRC24_INIT, bytes("1234"), 4), bytes("56789"), 5), 0x21CF02u);
}

// The register starts at 0, so the CRC of a single byte is the table entry at that index.
TEST(Crc, Crc8TableFromTheReflectedPolynomial) {
  const unsigned char first[] = {0x00, 0x5E, 0xBC, 0xE2, 0x61, 0x3F, 0xDD, 0x83};
  for (unsigned i = 0; i < 8; ++i) {
    unsigned char b = static_cast<unsigned char>(i);
    EXPECT_EQ(crc8(&b, 1), first[i]) << i;
  }
}

// Returns what the command wrote to standard output, or an empty string when the pipe cannot be
// opened. The exit status is dropped, so callers must judge success by the output.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The armor checksum line of a key exported by gpg is "=" + base64 of our CRC-24.
TEST(Crc, Crc24MatchesGpgArmorChecksum) {
  // The process id keeps the key rings of test runs going on at the same time apart.
  auto home = std::filesystem::temp_directory_path() / ("codec-gpg-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  // gpg warns about a home directory that other users can get into.
  std::filesystem::permissions(home, std::filesystem::perms::owner_all);
  std::string g = "gpg --homedir '" + home.string() + "' --batch --no-tty ";
  // Batch mode with an empty passphrase creates the key without asking anyone.
  run(g +
      "--passphrase '' --quick-gen-key 'Codec Test <codec@example.invalid>' ed25519 sign never "
      "2>/dev/null");
  std::string armor = run(g + "--armor --export 2>/dev/null");
  // gpg leaves an agent running for this home directory, so it is stopped before its files are
  // removed.
  run("gpgconf --homedir '" + home.string() + "' --kill all 2>/dev/null");
  std::filesystem::remove_all(home);

  std::istringstream in(armor);
  std::string line, body, sum;
  bool inBody = false;
  // Armor headers may follow the BEGIN line, and a blank line ends them; lines are therefore
  // collected only after that blank line.
  while (std::getline(in, line)) {
    if (line.empty()) {
      inBody = true;
    } else if (line.rfind("-----", 0) == 0) {
      inBody = inBody && line.find("BEGIN") == std::string::npos;
    } else if (inBody && line[0] == '=') {
      // Padding can only end a group of four, so a line that begins with "=" is the checksum and
      // not key data.
      sum = line;
    } else if (inBody) {
      body += line;
    }
  }
  ASSERT_FALSE(body.empty()) << armor;
  ASSERT_FALSE(sum.empty()) << armor;
  // Decoded data is shorter than its text, so the text's length is room enough.
  std::vector<unsigned char> key(body.size());
  int n = b64dec(body.c_str(), key.data(), key.size());
  ASSERT_GT(n, 0);
  uint32_t c = crc24(CRC24_INIT, key.data(), static_cast<size_t>(n));
  unsigned char be[3] = {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                         static_cast<unsigned char>(c)};
  char line64[8];
  ASSERT_EQ(b64enc(be, 3, line64, sizeof line64), 4);
  EXPECT_EQ("=" + std::string(line64), sum);
  // armorChecksum must build the same line in one call, "=" included.
  EXPECT_EQ(armorChecksum(key.data(), static_cast<size_t>(n)), sum);
}

TEST(Hex, DigitsAndBothCases) {
  const std::string digits = "0123456789abcdefABCDEF";
  // The capitals start at index 16 but are worth 10 and up, hence i - 6: "A" gives 10.
  for (size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(hexDigit(digits[i]), static_cast<int>(i < 16 ? i : i - 6)) << digits[i];
  // These include the neighbours of each digit range, such as "/" and ":" around 0-9. The explicit
  // length of 10 keeps the embedded NUL and adds the literal's own terminator.
  for (char c : std::string("gG/:@`\x00 \xff", 10)) EXPECT_EQ(hexDigit(c), -1) << int(c);
  const unsigned char b[] = {0x00, 0x9f, 0xA0, 0xff};
  EXPECT_EQ(hexString(b, sizeof b, HexCase::Upper), "009FA0FF");
  EXPECT_EQ(hexString(b, sizeof b, HexCase::Lower), "009fa0ff");
  EXPECT_EQ(hexString(b, 0, HexCase::Upper), "");
}

TEST(Eprutil, BcdAndMoney) {
  const unsigned char b1900[] = {0x19, 0x00};
  EXPECT_DOUBLE_EQ(bcd2d(b1900, 2), 19.00);
  const unsigned char nibbles[] = {0x1A};
  EXPECT_DOUBLE_EQ(bcd2d(nibbles, 1), 0.20);  // 1*10 + 10, nibble not rejected
  // Amounts are six bytes, lowest first, in two's complement hundredths: 10 27 is 0x2710, or
  // 10000, which reads as 100.00.
  const unsigned char m1[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const unsigned char m100[] = {0x10, 0x27, 0, 0, 0, 0};
  const unsigned char mMin[] = {0, 0, 0, 0, 0, 0x80};
  EXPECT_DOUBLE_EQ(ml2d(m1), -0.01);
  EXPECT_DOUBLE_EQ(ml2d(m100), 100.00);
  EXPECT_DOUBLE_EQ(ml2d(mMin), -140737488355328.0 / 100.0);

  unsigned char out[6];
  i2bcd(2009, out, 2);
  EXPECT_EQ(out[0], 0x20);
  EXPECT_EQ(out[1], 0x09);
  i2bcd(123456, out, 2);  // top digits dropped
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0x56);
  // 0.29 * 100 falls just below 29 in binary floating point, so cutting the fraction leaves 28.
  d2bcd(0.29, out, 1);
  EXPECT_EQ(out[0], 0x28);  // truncation, not rounding
  d2bcd(19.5, out, 2);
  EXPECT_EQ(out[0], 0x19);
  EXPECT_EQ(out[1], 0x50);
  // d2ml takes hundredths, while ml2d returns whole units: -1 here gives the bytes read above as
  // -0.01.
  d2ml(-1, out);
  EXPECT_EQ(std::memcmp(out, m1, 6), 0);
  d2ml(10000.9, out);
  EXPECT_EQ(std::memcmp(out, m100, 6), 0);
}

// Halves move away from zero on both sides: -7.5 / 5 is -1.5, which becomes -2 and so -10. The
// tolerance is there because multiples of 0.01 are not exact in binary.
TEST(Eprutil, RoundingAwayFromZero) {
  struct Row {
    double v, f, want;
  } rows[] = {{2.5, 1, 3},    {-2.5, 1, -3}, {7, 5, 5},
              {-7.5, 5, -10}, {2.4, 1, 2},   {0.125, 0.01, 0.13}};
  for (auto& r : rows) EXPECT_NEAR(round2(r.v, r.f), r.want, 1e-12) << r.v << " by " << r.f;
}

}  // namespace

// The progress line of a transfer, as the terminal and the window show it.
TEST(Progress, FiguresInEitherLanguage) {
  // The second row shows the sums: 1212000 bytes in 115.2 s is 10.5 kB/s, and with a quarter done
  // the remaining three quarters take 345.6 s, shown as 5:46.
  const struct {
    progress_t p;
    const char* en;
    const char* sk;
  } cases[] = {
      // Nothing known yet: no rate over no time, no time left without a share done.
      {{0, 365, 0, 0.0, 0.0}, "0/365, 0 B, 0 B/s, -:-- left", "0/365, 0 B, 0 B/s, zostáva -:--"},
      {{12, 365, 1212000, 115.2, 0.25},
       "12/365, 1.21 MB, 10.5 kB/s, 5:46 left",
       "12/365, 1,21 MB, 10,5 kB/s, zostáva 5:46"},
      // Over an hour left; a share above the whole counts as done.
      {{1, 400, 999, 60.0, 0.01},
       "1/400, 999 B, 17 B/s, 1:39:00 left",
       "1/400, 999 B, 17 B/s, zostáva 1:39:00"},
      {{3, 3, 5000, 2.0, 1.5},
       "3/3, 5.0 kB, 2.5 kB/s, 0:00 left",
       "3/3, 5,0 kB, 2,5 kB/s, zostáva 0:00"},
      // Cells of the fiscal memory while their end is looked for: no total, no share.
      {{40, 0, 5120, 1.0, -1}, "40, 5.1 kB, 5.1 kB/s", "40, 5,1 kB, 5,1 kB/s"},
  };
  for (const auto& c : cases) {
    char out[96];
    // The return value is the length of the text without its NUL.
    EXPECT_EQ(formatProgress(&c.p, PROGRESS_EN, out, sizeof out), std::strlen(c.en));
    EXPECT_STREQ(out, c.en);
    formatProgress(&c.p, PROGRESS_SK, out, sizeof out);
    EXPECT_STREQ(out, c.sk);
  }
  // Cut to the buffer, still a C string.
  char small[8];
  const progress_t p{12, 365, 1212000, 115.2, 0.25};
  // Eight bytes hold seven characters and the NUL; the result counts what was stored, not what the
  // full line would take.
  EXPECT_EQ(formatProgress(&p, PROGRESS_EN, small, sizeof small), 7u);
  EXPECT_STREQ(small, "12/365,");
}
