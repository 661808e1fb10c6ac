// Code page 852 to Windows-1250, checked against the C library's own code page tables.
#include "frontend/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kestrin;

namespace {

// The Unicode character of one byte in `charset`, or 0 when iconv has none for it.
char32_t viaIconv(const char* charset, uint8_t byte) {
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in = static_cast<char>(byte);
  char32_t out = 0;
  char* inp = &in;
  char* outp = reinterpret_cast<char*>(&out);
  size_t inLeft = 1, outLeft = sizeof out;
  size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  return r == static_cast<size_t>(-1) ? 0 : out;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(LetterTable, EachPairIsTheSameLetterInBothCodePages) {
  for (size_t i = 0; i < kCp852Row.size(); ++i) {
    const char32_t from = viaIconv("CP852", kCp852Row[i]);
    ASSERT_NE(from, 0u) << i;
    EXPECT_EQ(from, viaIconv("CP1250", kCp1250Row[i])) << "letter " << i;
    EXPECT_GE(kCp852Row[i], 0x80) << i;
  }
}

TEST(TranslateByte, LettersOnly) {
  struct Case {
    uint8_t in, out;
  } cases[] = {{0xAC, 0xC8}, {0x9F, 0xE8}, {0xE7, 0x9A}, {0x85, 0xF9},  // Č č š ů
               {0xF5, 0xF5},                                            // § stays
               {0x41, 0x41}, {0x00, 0x00}, {0x7F, 0x7F}, {0xFF, 0xFF}};
  for (const Case& c : cases)
    EXPECT_EQ(TranslateByte(kCp852Row, kCp1250Row, c.in), c.out) << int(c.in);
  // Same row: nothing changes, not even a letter.
  EXPECT_EQ(TranslateByte(kCp852Row, kCp852Row, 0xAC), 0xAC);
  // And the other direction uses the same table.
  EXPECT_EQ(TranslateByte(kCp1250Row, kCp852Row, 0xC8), 0xAC);
}

TEST(Cp1250ToUnicode, AgreesWithTheCLibrary) {
  for (int b = 0; b < 256; ++b) {
    const char32_t expected = viaIconv("CP1250", static_cast<uint8_t>(b));
    if (expected == 0 && b != 0) {
      EXPECT_EQ(cp1250ToUnicode(static_cast<uint8_t>(b)), 0xFFFD) << b;
      continue;
    }
    EXPECT_EQ(static_cast<char32_t>(cp1250ToUnicode(static_cast<uint8_t>(b))), expected) << b;
  }
}

TEST(ConvertCodePage, WritesTheCopyBesideAndReplacesIt) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kestrin-cp-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    std::ofstream(dir / "j.ej", std::ios::binary) << "\xAC\x9F\xE7\x85\xF5 abc\r\n";
    std::ofstream(dir / "empty.ej", std::ios::binary);
  }
  EXPECT_EQ(ConvertCodePage(dir.string(), "j.ej"), CONVERT_OK);
  EXPECT_EQ(readFile(dir / "j.ej.x"), "\xC8\xE8\x9A\xF9\xF5 abc\r\n");
  // Converting again replaces the copy instead of appending to it.
  EXPECT_EQ(ConvertCodePage(dir.string(), "j.ej"), CONVERT_OK);
  EXPECT_EQ(readFile(dir / "j.ej.x"), "\xC8\xE8\x9A\xF9\xF5 abc\r\n");

  EXPECT_EQ(ConvertCodePage(dir.string(), "empty.ej"), CONVERT_OK);
  EXPECT_TRUE(fs::exists(dir / "empty.ej.x"));
  EXPECT_EQ(fs::file_size(dir / "empty.ej.x"), 0u);

  EXPECT_EQ(ConvertCodePage(dir.string(), "missing.ej"), CONVERT_NO_SOURCE);
  EXPECT_FALSE(fs::exists(dir / "missing.ej.x"));
  fs::remove_all(dir);
}
