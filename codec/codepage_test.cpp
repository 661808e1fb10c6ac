// The code pages against the C library's own tables, and UTF-8 as RFC 3629 has it.
#include "codec/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <string_view>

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

// Every letter of the table is the C library's conversion of its Unicode character into
// either code page, and no letter comes twice.
TEST(SlovakLetters, BothCodePagesAsTheCLibraryConvertsThem) {
  for (const char* page : {"CP852", "CP1250"}) {
    iconv_t cd = iconv_open(page, "UTF-16LE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (const SlovakLetter& l : kSlovakLetters) {
      char in[2] = {static_cast<char>(l.unicode & 0xFF), static_cast<char>(l.unicode >> 8)};
      char out[4] = {};
      char* inp = in;
      char* outp = out;
      size_t inLeft = 2, outLeft = sizeof out;
      ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << l.unicode;
      ASSERT_EQ(outp - out, 1) << l.unicode;
      EXPECT_EQ(static_cast<unsigned char>(out[0]),
                std::string_view(page) == "CP852" ? l.cp852 : l.cp1250)
          << page << " " << l.unicode;
    }
    iconv_close(cd);
  }
  for (size_t i = 0; i < std::size(kSlovakLetters); ++i)
    for (size_t k = i + 1; k < std::size(kSlovakLetters); ++k)
      EXPECT_NE(kSlovakLetters[i].unicode, kSlovakLetters[k].unicode);
}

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

// Each of the 256 bytes against the C library's own converter, and the journal's Slovak
// letters by sight.
TEST(CodePage852, EveryByteAsTheCLibraryConvertsIt) {
  iconv_t cd = iconv_open("UTF-8", "CP852");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b), out[8] = {};
    char* inp = &in;
    char* outp = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(cp852ToUtf8(std::string(1, in)), std::string(out, outp)) << b;
  }
  iconv_close(cd);
  EXPECT_EQ(cp852ToUtf8("Denn\xa0 uz\xa0vierka \x9f.: \xe6\xe7\xd2\xd4\x95\x96\xe5\xec\xa7"),
            "Denná uzávierka č.: ŠšĎďĽľňýž");
}

// One decoder for the whole tree, where there were two. The simulated printer's copy read a
// lead byte's continuation bytes without looking at them and took overlong forms; the rows
// marked "was" show what it made of them. The audit's JSON writer checked them as RFC 3629
// says, but took F5-FF for leads of three bytes ("JSON was"). RFC 3629 is right on both
// counts: a byte that is no continuation byte starts the next character, a character has
// exactly one shortest form, and F5-FF never occur in UTF-8.
TEST(Utf8Decode, WellFormedSequencesOnly) {
  struct Case {
    std::string_view text;
    size_t length;  // 0: not UTF-8
    char32_t c;
  } cases[] = {
      {"A", 1, U'A'},
      {std::string_view("\0", 1), 1, 0},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xC5\xA0x", 2, 0x160},  // Š, the rest left for the next call
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"", 0, 0},
      {"\x80", 0, 0},  // a continuation byte alone
      {"\xBF", 0, 0},
      {"\xC3"
       "A",
       0, 0},                      // was Á: the "A" taken as a continuation byte
      {"\xC3", 0, 0},              // cut short
      {"\xE2\x82", 0, 0},          // cut short
      {"\xC0\x80", 0, 0},          // overlong NUL: was U+0000
      {"\xC1\x81", 0, 0},          // overlong "A": was "A"
      {"\xE0\x80\x80", 0, 0},      // overlong
      {"\xE0\x9F\xBF", 0, 0},      // overlong U+07FF
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong U+FFFF
      {"\xED\xA0\x80", 0, 0},      // surrogate
      {"\xED\xBF\xBF", 0, 0},      // surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},  // JSON was: three bytes
      {"\xFF\xBF\xBF", 0, 0},      // JSON was: three bytes
      {"\xFE", 0, 0},
      {"\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    char32_t got = 0xDEAD;
    EXPECT_EQ(utf8Decode(c.text, &got), c.length) << testing::PrintToString(std::string(c.text));
    if (c.length) {
      EXPECT_EQ(static_cast<uint32_t>(got), static_cast<uint32_t>(c.c))
          << testing::PrintToString(std::string(c.text));
    }
  }
}

TEST(Utf8Append, EveryLengthAndBackThroughTheDecoder) {
  for (char32_t c : {char32_t{0}, char32_t{0x41}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x10C},
                     char32_t{0x7FF}, char32_t{0x800}, char32_t{0x20AC}, char32_t{0xFFFD},
                     char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string text;
    utf8Append(&text, c);
    const uint32_t u = c;
    EXPECT_EQ(text.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u) << u;
    char32_t back = 0;
    EXPECT_EQ(utf8Decode(text, &back), text.size()) << u;
    EXPECT_EQ(static_cast<uint32_t>(back), u);
  }
}

// Each character, well-formed or not, becomes one byte: the printed line's width in the
// code page is its width in characters.
TEST(Utf8ToCodePage, LettersTheirBytesEverythingElseOneQuestionMark) {
  struct Case {
    std::string_view utf8, cp852, cp1250;
  } cases[] = {
      {"Denná uzávierka č.:", "Denn\xa0 uz\xa0vierka \x9f.:", "Denn\xe1 uz\xe1vierka \xe8.:"},
      {"Ďakujeme, Ľudmila",
       "\xd2"
       "akujeme, \x95udmila",
       "\xcf"
       "akujeme, \xbcudmila"},
      {"plain ASCII ;=\\", "plain ASCII ;=\\", "plain ASCII ;=\\"},
      {"", "", ""},
      {"€ 5", "? 5", "? 5"},              // a character outside the Czech and Slovak letters
      {"Ł", "?", "?"},                    // in code page 852, but not one of the letters
      {"\xF0\x9F\x98\x80!", "?!", "?!"},  // four bytes, one character: was "????!"
      {"\xC3"
       "A",
       "?A", "?A"},  // was a letter: the "A" swallowed
      {"\x80\xBF", "??", "??"},
      {"x\xC3", "x?", "x?"},     // cut short at the end
      {"\xC1\x81", "??", "??"},  // an overlong "A" stays two bytes that are not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8ToCodePage(c.utf8, CodePage::cp852), c.cp852) << c.utf8;
    EXPECT_EQ(utf8ToCodePage(c.utf8, CodePage::cp1250), c.cp1250) << c.utf8;
  }
  // Every letter of the table, both ways round.
  for (const SlovakLetter& l : kSlovakLetters) {
    std::string utf8;
    utf8Append(&utf8, l.unicode);
    EXPECT_EQ(utf8ToCodePage(utf8, CodePage::cp852), std::string(1, static_cast<char>(l.cp852)));
    EXPECT_EQ(utf8ToCodePage(utf8, CodePage::cp1250), std::string(1, static_cast<char>(l.cp1250)));
    EXPECT_EQ(cp852ToUtf8(std::string(1, static_cast<char>(l.cp852))), utf8);
  }
}

}  // namespace
