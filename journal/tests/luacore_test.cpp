// The module codecs and digests in exact-size heap buffers, so AddressSanitizer sees
// any write past the sizes the modules allocate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "journal/hashcore.h"
#include "journal/quilletcore.h"

namespace {

const unsigned char* u(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The size comes from the module's own size function and is passed on unpadded, so the tests check
// that function together with the decoder. A negative result turns into "<fail>", which lets the
// tables list failures beside ordinary outputs.
std::string hex2bin(const std::string& in) {
  size_t size = quillet::hex2binSize(in.size());
  auto buf = std::make_unique<unsigned char[]>(size);
  long n = quillet::hex2bin(in.data(), in.size(), buf.get(), size);
  return n < 0 ? "<fail>" : std::string(reinterpret_cast<char*>(buf.get()), n);
}

std::string base64dec(const std::string& in) {
  size_t size = quillet::base64decSize(in.size());
  auto buf = std::make_unique<unsigned char[]>(size);
  // The length travels with the pointer, which lets the cases hold zero bytes inside the text.
  long n = quillet::base64dec(in.c_str(), in.size(), buf.get(), size);
  return n < 0 ? "<fail>" : std::string(reinterpret_cast<char*>(buf.get()), n);
}

std::string base64enc(const std::string& in) {
  size_t size = quillet::base64encSize(in.size());
  auto buf = std::make_unique<char[]>(size);
  long n = quillet::base64enc(u(in), in.size(), buf.get(), size);
  return n < 0 ? "<fail>" : std::string(buf.get(), n);
}

std::string bin2hex(const std::string& in, bool upper) {
  size_t size = quillet::bin2hexSize(in.size());
  auto buf = std::make_unique<char[]>(size);
  long n = quillet::bin2hex(u(in), in.size(), upper, buf.get(), size);
  return n < 0 ? "<fail>" : std::string(buf.get(), n);
}

TEST(Hex2bin, PairsAndNonHexCharacters) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},       {"4142", "AB"}, {"fFaA09", "\xff\xaa\x09"},
      {"4G", "\xff"},                // bad second character: -1 kept to eight bits
      {"G4", "\xf4"},                // bad first character: high half 0xF
      {"GG", "\xff"}, {"414", "A"},  // the unpaired last character is never read into a byte
      {"4", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hex2bin(c.in), c.out) << c.in;
}

TEST(Bin2hex, CaseAndLength) {
  // The length 2 is given explicitly because a string built from the bare literal would end before
  // its zero byte.
  EXPECT_EQ(bin2hex(std::string("\xff\x00", 2), false), "ff00");
  EXPECT_EQ(bin2hex(std::string("\xff\x00", 2), true), "FF00");
  EXPECT_EQ(bin2hex("", false), "");
  std::string all;
  // All 256 byte values go through the upper-case encoder and back, so the zero byte and the bytes
  // above 0x7F are covered too.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(hex2bin(bin2hex(all, true)), all);
}

TEST(Base64, EncoderSizesAndRoundTrip) {
  struct {
    std::string in, out;
  } cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"ABCD", "QUJDRA=="}};
  for (const auto& c : cases) EXPECT_EQ(base64enc(c.in), c.out) << c.in;
  // Lengths 0 to 69 meet each remainder modulo 3, so there are texts with no, one and two pad
  // characters. For 4 bytes the expected size is 4 * (6 / 3) = 8.
  for (size_t n = 0; n < 70; ++n) {
    std::string in(n, '\0');
    for (size_t i = 0; i < n; ++i) in[i] = static_cast<char>(i * 37 + n);
    std::string text = base64enc(in);
    EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
    EXPECT_EQ(base64dec(text), in) << n;
  }
}

TEST(Base64, DecoderStopsAtPadAndRefusesBadCharacters) {
  struct {
    std::string in, out;
  } cases[] = {
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QUI=QUJD", "AB"},  // stops at the first "="
      {"QUJ", "AB"},       // leftover bits of an incomplete group are dropped
      {"Q", ""},
      {"QU JD", "<fail>"},
      {"QUJD\n", "<fail>"},
      {"QU-D", "<fail>"},                   // the printer-link alphabet's 63rd character
      {std::string("QU\0D", 4), "<fail>"},  // a zero byte must not end the text early
      {std::string("QUI=\0", 5), "AB"},     // after the "=" nothing is looked at
      {"\xc3\xa1QUJD", "<fail>"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64dec(c.in), c.out) << c.in;
}

TEST(Crc24, CheckValueAndRawByteOrder) {
  EXPECT_EQ(quillet::crc24of(u("123456789"), 9), 0x21CF02u);
  // Empty input leaves the register at its starting value, which OpenPGP's CRC-24 defines as
  // 0xB704CE.
  EXPECT_EQ(quillet::crc24of(u(""), 0), 0xB704CEu);
  unsigned char raw[3];
  quillet::crc24raw(0x21CF02, raw);
  // The raw form is low byte first, the reverse of how the number is written: 0x21CF02 becomes 02
  // CF 21.
  EXPECT_EQ(raw[0], 0x02);
  EXPECT_EQ(raw[1], 0xCF);
  EXPECT_EQ(raw[2], 0x21);
}

// Twenty bytes hold either digest used here. The returned count sets the text's length, 40 digits
// for SHA-1 and 32 for MD5.
std::string value(hash::digest_t* d) {
  unsigned char md[20];
  int n = hash::digestValue(d, md, sizeof md);
  return n < 0 ? "<fail>" : bin2hex(std::string(reinterpret_cast<char*>(md), n), false);
}

TEST(Digest, RunningDigestInitAndKnownValues) {
  hash::digest_t sha{}, md5{};
  ASSERT_EQ(hash::digestOpen(&sha, hash::DK_SHA1), 0);
  ASSERT_EQ(hash::digestOpen(&md5, hash::DK_MD5), 0);
  EXPECT_EQ(value(&sha), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(value(&md5), "d41d8cd98f00b204e9800998ecf8427e");

  hash::digestUpdate(&sha, "a", 1);
  EXPECT_EQ(value(&sha), "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8");
  EXPECT_EQ(value(&sha), value(&sha));  // taking the value leaves the state alone
  // Only "bc" is added, so the known SHA-1 of "abc" comes out only if the values taken before did
  // not finish or alter the running state.
  hash::digestUpdate(&sha, "bc", 2);
  EXPECT_EQ(value(&sha), "a9993e364706816aba3e25717850c26c9cd0d89d");  // "abc"
  hash::digestUpdate(&md5, "abc", 3);
  EXPECT_EQ(value(&md5), "900150983cd24fb0d6963f7d28e17f72");

  // Initialising an open digest again drops the "abc" it has taken, so the value is that of empty
  // input.
  hash::digestInit(&sha);
  EXPECT_EQ(value(&sha), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

  unsigned char small[19];
  // SHA-1 needs 20 bytes, one more than this buffer has, and the call has to report that as -1.
  EXPECT_EQ(hash::digestValue(&sha, small, sizeof small), -1);
  hash::digestClose(&sha);
  hash::digestClose(&md5);
  EXPECT_EQ(sha.state, nullptr);
}

}  // namespace
